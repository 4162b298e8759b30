#include "src/pulvik/installed_programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/later_threads.h"
#include "tests/unit/downloads/stand_ins.h"
#include "tests/unit/downloads/temp_folder.h"
#include "tests/unit/pulvik/pooled.h"

namespace {

using namespace pulvik;

using Json = nlohmann::json;

TEST(InstalledProgramsScript, IsTheOneLineQueryOverTheThreeUninstallKeys) {
  const std::string_view script = kInstalledProgramsScript;
  EXPECT_EQ(script.size(), 726u);
  EXPECT_EQ(script.find('\n'), std::string_view::npos);
  EXPECT_TRUE(script.starts_with("[Console]::OutputEncoding=[Text.Encoding]::UTF8;"));
  const auto machine =
      script.find(R"('HKLM:\Software\Microsoft\Windows\CurrentVersion\Uninstall\*')");
  const auto wow =
      script.find(R"('HKLM:\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\*')");
  const auto user = script.find(R"('HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall\*')");
  ASSERT_NE(machine, std::string_view::npos);
  EXPECT_LT(machine, wow);
  EXPECT_LT(wow, user);
  EXPECT_NE(script.find("-ErrorAction SilentlyContinue"), std::string_view::npos);
  EXPECT_NE(script.find("-match 'امبلک|ombel'"), std::string_view::npos);
  EXPECT_TRUE(script.ends_with("ConvertTo-Json -InputObject @($all) -Compress"));
}

struct ParentCase {
  std::string path;
  HostPlatform host;
  std::optional<std::string> parent;
};

// Shows the case rather than its bytes in the test's name.
void PrintTo(const ParentCase& c, std::ostream* out) { *out << testing::PrintToString(c.path); }

class ParentFolder : public ::testing::TestWithParam<ParentCase> {};

TEST_P(ParentFolder, DropsTheLastComponent) {
  const auto parent = parent_folder(GetParam().path, GetParam().host);
  EXPECT_EQ(parent ? std::optional<std::string>(*parent) : std::nullopt, GetParam().parent);
}

constexpr auto kWin = HostPlatform::windows;
constexpr auto kPosix = HostPlatform::posix;

INSTANTIATE_TEST_SUITE_P(
    Cases, ParentFolder,
    ::testing::Values(
        ParentCase{R"(C:\Program Files\App\app.exe)", kWin, R"(C:\Program Files\App)"},
        ParentCase{R"(C:\Program Files\App\app.exe")", kWin, R"(C:\Program Files\App)"},
        ParentCase{R"(C:\App\\app.exe\)", kWin, R"(C:\App)"},
        ParentCase{R"(C:/App/app.exe)", kWin, "C:/App"},
        ParentCase{R"(C:\app.exe)", kWin, R"(C:\)"}, ParentCase{R"(C:\)", kWin, std::nullopt},
        ParentCase{"C:", kWin, std::nullopt},
        ParentCase{R"(\\server\share\app.exe)", kWin, R"(\\server\share\)"},
        ParentCase{R"(\\server\share)", kWin, std::nullopt}, ParentCase{"app.exe", kWin, ""},
        ParentCase{"//server/share/app.exe", kWin, "//server/share/"},
        ParentCase{R"(\\?\C:\App\app.exe)", kWin, R"(\\?\C:\App)"},
        ParentCase{R"(\App\app.exe)", kWin, R"(\App)"},
        ParentCase{R"(\app.exe)", kWin, R"(\)"},
        ParentCase{"C:app.exe", kWin, "C:"},
        ParentCase{R"(C:/App\sub/app.exe)", kWin, R"(C:/App\sub)"},
        ParentCase{R"(C:\App\.\app.exe)", kWin, R"(C:\App)"},
        ParentCase{R"(C:\App\..\app.exe)", kWin, R"(C:\App\..)"},
        ParentCase{R"(D:\برنامه‌ها\امبلک\ساعت.exe)", kWin, R"(D:\برنامه‌ها\امبلک)"},
        ParentCase{"", kWin, std::nullopt},
        ParentCase{R"(C:\Program Files\App\app.exe)", kPosix, ""},
        ParentCase{"/opt/ombel/app", kPosix, "/opt/ombel"},
        ParentCase{"/opt/ombel/app/", kPosix, "/opt/ombel"},
        ParentCase{"/opt/./app", kPosix, "/opt"}, ParentCase{"/app", kPosix, "/"},
        ParentCase{"/", kPosix, std::nullopt}, ParentCase{"", kPosix, std::nullopt}));

struct LocationCase {
  Json entry;
  HostPlatform host;
  Json expected;
};

// Shows the case rather than its bytes in the test's name.
void PrintTo(const LocationCase& c, std::ostream* out) { *out << c.entry.dump(); }

class FillInstallLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P(FillInstallLocation, TakesTheIconsFolderWhenNoneIsRecorded) {
  EXPECT_EQ(fill_install_location(GetParam().entry, GetParam().host), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillInstallLocation,
    ::testing::Values(
        LocationCase{{{"location", ""}, {"icon", R"("C:\Program Files\App\app.exe",0)"}},
                     kWin,
                     {{"location", R"(C:\Program Files\App)"},
                      {"icon", R"("C:\Program Files\App\app.exe",0)"}}},
        LocationCase{{{"location", R"(D:\Kept)"}, {"icon", R"(C:\App\app.exe)"}},
                     kWin,
                     {{"location", R"(D:\Kept)"}, {"icon", R"(C:\App\app.exe)"}}},
        LocationCase{{{"location", ""}, {"icon", ""}}, kWin, {{"location", ""}, {"icon", ""}}},
        LocationCase{{{"icon", R"(C:\App\app.exe)"}},
                     kWin,
                     {{"location", R"(C:\App)"}, {"icon", R"(C:\App\app.exe)"}}},
        LocationCase{{{"location", nullptr}, {"icon", R"(C:\App\a.ico)"}},
                     kWin,
                     {{"location", R"(C:\App)"}, {"icon", R"(C:\App\a.ico)"}}},
        LocationCase{{{"location", ""}, {"icon", 5}}, kWin, {{"location", ""}, {"icon", 5}}},
        LocationCase{{{"location", ""}}, kWin, {{"location", ""}}},
        LocationCase{"not an object", kWin, "not an object"},
        LocationCase{
            {{"location", ""}, {"icon", R"(C:\)"}}, kWin, {{"location", ""}, {"icon", R"(C:\)"}}},
        LocationCase{{{"location", ""}, {"icon", "\"/opt/ombel/bin/app\",0"}},
                     kPosix,
                     {{"location", "/opt/ombel/bin"}, {"icon", "\"/opt/ombel/bin/app\",0"}}}));

struct OutputCase {
  std::string name;
  std::string output;
  Json expected;
};

// Names the case instead of dumping its bytes (pointers) into the test's name.
void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class ParseInstalledPrograms : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ParseInstalledPrograms, ReadsOneJsonValue) {
  EXPECT_EQ(parse_installed_programs(GetParam().output, kWin), GetParam().expected);
}

const std::string kEntry =
    R"({"key":"OmbelClock","name":"Ombel Clock","version":"1.2","location":"C:\\Ombel","icon":""})";
const Json kEntryJson = Json::parse(kEntry);

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseInstalledPrograms,
    ::testing::Values(
        OutputCase{"EmptyList", "[]", Json::array()},
        OutputCase{"Array", "[" + kEntry + "," + kEntry + "]",
                   Json::array({kEntryJson, kEntryJson})},
        OutputCase{"OneObject", kEntry, Json::array({kEntryJson})},
        OutputCase{"ByteOrderMarksAndLineEnd", "\xEF\xBB\xBF\xEF\xBB\xBF" + kEntry + "\r\n",
                   Json::array({kEntryJson})},
        OutputCase{"UnicodeBlanks", "\xC2\xA0\t[" + kEntry + "]\xE3\x80\x80\n",
                   Json::array({kEntryJson})},
        OutputCase{"Nothing", "", Json::array()}, OutputCase{"OnlyBlanks", " \r\n", Json::array()},
        OutputCase{"Garbage", "Get-ItemProperty : not recognised", Json::array()},
        OutputCase{"TrailingText", "[] more", Json::array()},
        OutputCase{"Null", "null", Json::array()}, OutputCase{"Number", "3", Json::array()},
        OutputCase{"Text", "\"ombel\"", Json::array()},
        OutputCase{"MarkAfterBlank", " \xEF\xBB\xBF[]", Json::array()},
        OutputCase{"InvalidUtf8IsReplaced", "[{\"name\":\"a\xFF\"}]",
                   Json::array({Json{{"name", "a\xEF\xBF\xBD"}}})},
        OutputCase{"LocationFromIcon",
                   R"([{"key":"k","location":"","icon":"\"C:\\Program Files\\App\\app.exe\",0"}])",
                   Json::array({Json{{"key", "k"},
                                     {"location", R"(C:\Program Files\App)"},
                                     {"icon", R"("C:\Program Files\App\app.exe",0)"}}})}),
    [](const auto& info) { return info.param.name; });

TEST(ParseInstalledPrograms, WritesEntriesWithSortedKeys) {
  EXPECT_EQ(
      parse_installed_programs(kEntry, kWin).dump(),
      R"([{"icon":"","key":"OmbelClock","location":"C:\\Ombel","name":"Ombel Clock","version":"1.2"}])");
}

using QueryInstalledPrograms = StandInsTest;

TEST_F(QueryInstalledPrograms, RunsTheScriptHiddenAndReadsItsList) {
  programs->add("powershell", {.exit_code = 0, .out = "\xEF\xBB\xBF" + kEntry + "\r\n"});
  EXPECT_EQ(query_installed_programs(HostPlatform::windows), Json::array({kEntryJson}));
  EXPECT_EQ(programs->calls("powershell"),
            (std::vector<std::vector<std::string>>{{"-NoProfile", "-NonInteractive",
                                                    "-ExecutionPolicy", "Bypass", "-Command",
                                                    std::string(kInstalledProgramsScript)}}));
}

TEST_F(QueryInstalledPrograms, IgnoresTheExitCode) {
  programs->add("powershell", {.exit_code = 1, .out = "[" + kEntry + "]"});
  EXPECT_EQ(query_installed_programs(HostPlatform::windows), Json::array({kEntryJson}));
}

TEST_F(QueryInstalledPrograms, FillsLocationsByTheChosenPathRules) {
  programs->add(
      "powershell",
      {.exit_code = 0, .out = R"({"key":"k","location":"","icon":"C:\\Ombel\\app.exe,0"})"});
  EXPECT_EQ(query_installed_programs(HostPlatform::windows)[0]["location"], R"(C:\Ombel)");
  EXPECT_EQ(query_installed_programs(HostPlatform::posix)[0]["location"], "");
}

// What PowerShell writes reaches the list byte for byte, and the location follows this
// system's own path rules unless told otherwise.
TEST_F(QueryInstalledPrograms, FillsLocationsByThisSystemsRulesByDefault) {
  programs->add("powershell",
                {.out = "\xEF\xBB\xBF" +
                        std::string(R"({"key":"k","location":"","icon":"\"C:\\Program )"
                                    R"(Files\\امبلک\\ساعت.exe\",0"})") +
                        "\r\n"});
  const Json location = query_installed_programs()[0]["location"];
  if constexpr (kHostPlatform == HostPlatform::windows) {
    EXPECT_EQ(location, R"(C:\Program Files\امبلک)");
  } else {
    EXPECT_EQ(location, "");
  }
}

TEST_F(QueryInstalledPrograms, NoPowerShellGivesTheEmptyList) {
  programs->hide_system_programs();
  EXPECT_EQ(query_installed_programs(), Json::array());
}

TEST_F(QueryInstalledPrograms, NothingOrGarbageGiveTheEmptyList) {
  programs->add("powershell", {.out = ""});
  EXPECT_EQ(query_installed_programs(), Json::array());
  programs->add("powershell",
                {.exit_code = 1, .out = "The term 'Get-ItemProperty' is not recognized"});
  EXPECT_EQ(query_installed_programs(), Json::array());
  EXPECT_EQ(programs->calls("powershell").size(), 2u);
}

TEST_F(QueryInstalledPrograms, CommandAnswersFromTheBlockingPool) {
  programs->add("powershell", {.exit_code = 0, .out = "[" + kEntry + "]"});
  const LaterThreads threads_of_the_test;
  framework::Runtime runtime({.workers = 2});
  const auto installed = [&] {
    return pooled_outcome([&](framework::ReplySink answer) {
      ombel_pulvik_installed(blocking_pool(runtime), std::move(answer));
    });
  };
  EXPECT_EQ(installed(), ok(parse_installed_programs("[" + kEntry + "]")));
  runtime.shutdown();
  EXPECT_EQ(installed(), failure("task was cancelled"));
  EXPECT_EQ(programs->calls("powershell").size(), 1u);
  EXPECT_TRUE(threads_of_the_test.ended_within(std::chrono::seconds(10)));
}

}  // namespace
