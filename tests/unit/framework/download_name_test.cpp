#include "framework/download_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace framework {
namespace {

TEST(DownloadName, SuggestedNamesBecomeOneVisibleComponent) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.pdf", "report.pdf"}, {"../../.profile", "profile"},
      {"/etc/passwd", "passwd"},    {"dir\\evil.exe", "evil.exe"},
      {"a\nb\x7f.txt", "a_b_.txt"}, {"  spaced name.txt  ", "spaced name.txt"},
      {"..", "download"},           {"", "download"},
      {"dir/", "download"},         {"گزارش.pdf", "گزارش.pdf"},
  };
  for (const auto& [suggested, name] : cases) {
    EXPECT_EQ(safe_download_name(suggested), name) << suggested;
  }
}

TEST(DownloadName, LongNamesAreCutWithoutSplittingACharacterAndKeepTheirExtension) {
  std::string long_name;
  for (int i = 0; i < 150; ++i) long_name += "ж";  // two bytes each
  const std::string name = safe_download_name(long_name + ".pdf");
  EXPECT_LE(name.size(), 200u);
  EXPECT_TRUE(name.ends_with("ж.pdf")) << name;
}

TEST(DownloadName, CandidatesNumberTheStemAndKeepTheExtension) {
  EXPECT_EQ(numbered_download_name("report.pdf", 0), "report.pdf");
  EXPECT_EQ(numbered_download_name("report.pdf", 1), "report (1).pdf");
  EXPECT_EQ(numbered_download_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_download_name("README", 3), "README (3)");
}

}  // namespace
}  // namespace framework
