#include "src/main/startup/boot_language.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using ombel::startup::BootLanguageSource;
using ombel::startup::detect_boot_language;

const BootLanguageSource kThisBuild{"io.ombel.desktop.timezone", std::nullopt, "Ombel-timezone"};

std::string reg_output(std::string_view value) {
  return "\r\nHKEY_CURRENT_USER\\Software\\ombel\\Ombel-timezone\r\n"
         "    Installer Language    REG_SZ    " +
         std::string(value) + "\r\n\r\n";
}

TEST(BootLanguage, RecordedLanguageNumbers) {
  struct Case {
    std::string output;
    std::string expected;
  } cases[] = {
      {reg_output("1065"), "fa"},
      {reg_output("1033"), "en"},
      {reg_output("1025"), "ar"},
      {reg_output("1031"), ""},
      {reg_output("+1065"), "fa"},
      {reg_output("0x429"), ""},
      {reg_output("-1065"), ""},
      {reg_output("4294967296"), ""},
      {reg_output("4294967295"), ""},
      {"", ""},
      {"   \r\n", ""},
  };
  for (const auto& c : cases) {
    auto lang = detect_boot_language(kThisBuild, [&](const platform::ProcessRequest&) {
      return std::optional<std::string>(c.output);
    });
    EXPECT_EQ(lang, c.expected) << c.output;
  }
}

TEST(BootLanguage, RunsRegOncePerVendorWithTheExactArguments) {
  std::vector<platform::ProcessRequest> runs;
  auto record = [&](std::map<std::string, std::string> answers) {
    return [&runs, answers](const platform::ProcessRequest& r) -> std::optional<std::string> {
      runs.push_back(r);
      auto it = answers.find(r.args.at(1));
      if (it == answers.end()) return std::nullopt;  // could not start
      return it->second;
    };
  };
  EXPECT_EQ(detect_boot_language(kThisBuild, record({})), "");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, "reg");
  EXPECT_EQ(runs[0].args,
            (std::vector<std::string>{"query", "HKCU\\Software\\ombel\\Ombel-timezone", "/v",
                                      "Installer Language"}));
  EXPECT_TRUE(runs[0].no_console_window);
  EXPECT_EQ(runs[0].stdout_mode, platform::Stdio::capture);
  EXPECT_EQ(runs[0].stdin_mode, platform::Stdio::null);

  // A publisher is tried first; a number there stops the search even when it
  // maps to no language.
  BootLanguageSource published = kThisBuild;
  published.publisher = "Pub";
  runs.clear();
  EXPECT_EQ(detect_boot_language(
                published, record({{"HKCU\\Software\\Pub\\Ombel-timezone", reg_output("1031")},
                                   {"HKCU\\Software\\ombel\\Ombel-timezone", reg_output("1065")}})),
            "");
  EXPECT_EQ(runs.size(), 1u);

  // No number from the first candidate: the next one decides.
  runs.clear();
  EXPECT_EQ(detect_boot_language(
                published, record({{"HKCU\\Software\\Pub\\Ombel-timezone", "garbage"},
                                   {"HKCU\\Software\\ombel\\Ombel-timezone", reg_output("1065")}})),
            "fa");
  EXPECT_EQ(runs.size(), 2u);
}

TEST(BootLanguage, VendorCandidates) {
  EXPECT_EQ(ombel::startup::vendor_candidates(kThisBuild), std::vector<std::string>{"ombel"});
  EXPECT_EQ(ombel::startup::vendor_candidates({"nodots", std::nullopt, std::nullopt}),
            std::vector<std::string>{});
  EXPECT_EQ(ombel::startup::vendor_candidates({"a.b", "P", std::nullopt}),
            (std::vector<std::string>{"P", "b"}));
}

}  // namespace
