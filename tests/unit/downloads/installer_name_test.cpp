#include "src/main/downloads/installer_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ombel::downloads::check_installer_name;

struct NameCase {
  std::string input;
  std::expected<std::string, std::string> expected;
};

// Shows the case rather than its bytes in the test's name.
void PrintTo(const NameCase& c, std::ostream* out) { *out << testing::PrintToString(c.input); }

const std::string kBadName = "bad installer name";
const std::string kBadKind = "unsupported installer kind";

class CheckInstallerName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CheckInstallerName, CleansOrRefuses) {
  EXPECT_EQ(check_installer_name(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckInstallerName,
    ::testing::Values(
        NameCase{"Setup.exe", std::string("Setup.exe")},
        NameCase{"../../Setup.exe", std::string("Setup.exe")},
        NameCase{"C:\\Users\\me\\Downloads\\Setup.exe", std::string("Setup.exe")},
        NameCase{"a/b\\c/Setup.exe", std::string("Setup.exe")},
        NameCase{"My Setup (1).EXE", std::string("MySetup1.EXE")},
        NameCase{"setup.exe.", std::string("setup.exe")},
        NameCase{"..setup_v1-2.msi..", std::string("setup_v1-2.msi")},
        NameCase{"X.DEB", std::string("X.DEB")}, NameCase{"a.AppImage", std::string("a.AppImage")},
        NameCase{"ombel\xc3\xa9.msi", std::string("ombel.msi")},
        NameCase{".exe", std::unexpected(kBadKind)},
        NameCase{"\xd8\xa7\xd9\x85\xd8\xa8\xd9\x84\xda\xa9.exe", std::unexpected(kBadKind)},
        NameCase{"app.tar.gz", std::unexpected(kBadKind)},
        NameCase{"setup.exe/", std::unexpected(kBadName)},
        NameCase{"setup.ex e", std::string("setup.exe")},
        NameCase{"downloads/", std::unexpected(kBadName)},
        NameCase{"...", std::unexpected(kBadName)}, NameCase{"", std::unexpected(kBadName)},
        NameCase{"( )", std::unexpected(kBadName)},
        NameCase{std::string(124, 'a') + ".exe", std::string(124, 'a') + ".exe"},
        NameCase{std::string(125, 'a') + ".exe", std::unexpected(kBadName)},
        // The bound applies after cleaning: dropped characters do not count.
        NameCase{std::string(124, 'a') + "    .exe", std::string(124, 'a') + ".exe"}));

}  // namespace
