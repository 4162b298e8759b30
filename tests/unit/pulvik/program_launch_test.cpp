#include "src/pulvik/program_launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "src/text/shown_text.h"
#include "tests/unit/downloads/outcome.h"
#include "tests/unit/downloads/stand_ins.h"
#include "tests/unit/downloads/temp_folder.h"

namespace {

using namespace pulvik;

struct OrderCase {
  std::string a;
  std::string b;
  HostPlatform host;
  bool less;
};

// Shows the case rather than its bytes in the test's name.
void PrintTo(const OrderCase& c, std::ostream* out) {
  *out << testing::PrintToString(c.a) << " < " << testing::PrintToString(c.b);
}

class ProgramPathOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ProgramPathOrder, ComparesComponentsByBytes) {
  EXPECT_EQ(program_path_less(GetParam().a, GetParam().b, GetParam().host), GetParam().less);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramPathOrder,
    ::testing::Values(OrderCase{"/o/app-cli.exe", "/o/app.exe", HostPlatform::posix, true},
                      OrderCase{"/o/app.exe", "/o/app-cli.exe", HostPlatform::posix, false},
                      OrderCase{"/o/Zeta.exe", "/o/alpha.exe", HostPlatform::posix, true},
                      OrderCase{"/o/a.exe", "/o/a.exe", HostPlatform::posix, false},
                      OrderCase{"/o/a/b.exe", "/o/a.exe", HostPlatform::posix, true},
                      OrderCase{"/o/\xC3\xA9.exe", "/o/z.exe", HostPlatform::posix, false},
                      OrderCase{"/o//b.exe", "/o/c.exe", HostPlatform::posix, true},
                      OrderCase{R"(C:\O\app-cli.exe)", R"(C:\O\app.exe)", HostPlatform::windows,
                                true},
                      // "\" is an ordinary byte in a POSIX name and sorts after "-" and ".".
                      OrderCase{R"(C:\O\b)", R"(C:\O.b)", HostPlatform::posix, false},
                      OrderCase{R"(C:\O\b)", R"(C:\O.b)", HostPlatform::windows, true}));

// A UTF-8 name as a path on every system: mingw's path(std::string) reads the ANSI code page.
std::filesystem::path u8(std::string_view name) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

// A path as the UTF-8 text a page sends and a stand-in logs.
std::string text_of(const std::filesystem::path& path) { return text::path_text(path); }

class Launch : public TempFolderTest {
 protected:
  std::filesystem::path make_folder(std::string_view name, std::vector<std::string> files) {
    const auto folder = root() / u8(name);
    std::filesystem::create_directories(folder);
    for (const auto& file : files) write_file(folder / u8(file), "");
    return folder;
  }

  std::vector<std::string> programs_in(const std::filesystem::path& folder) {
    auto listing = platform::FolderListing::open(folder);
    EXPECT_TRUE(listing);
    std::vector<std::string> names;
    while (auto exe = next_program_exe(*listing)) {
      EXPECT_EQ(exe->parent_path(), folder);
      names.push_back(text_of(exe->filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Launch, NextProgramExeLeavesOutUninstallersAndOtherFiles) {
  const auto folder = make_folder("Ombel", {"unins000.exe", "Uninstall.EXE", "app.exe", "APP2.EXE",
                                            "readme.txt", "app.exe.config", "tool.exe"});
  std::filesystem::create_directories(folder / "sub.exe");
  EXPECT_EQ(programs_in(folder),
            (std::vector<std::string>{"APP2.EXE", "app.exe", "sub.exe", "tool.exe"}));
  EXPECT_TRUE(programs_in(make_folder("Empty", {})).empty());
}

TEST_F(Launch, RefusesPathsWithoutThePlatformsNameBeforeTouchingTheDisk) {
  EXPECT_EQ(outcome(ombel_pulvik_launch(R"(C:\Tools\clock.exe)")), failure("not a Ombel program"));
  const auto existing = make_folder("tools", {"clock.exe"});
  EXPECT_EQ(outcome(ombel_pulvik_launch(text_of(existing / "clock.exe"))),
            failure("not a Ombel program"));
  EXPECT_EQ(outcome(ombel_pulvik_launch("\"\"")), failure("not a Ombel program"));
}

TEST_F(Launch, MatchesThePlatformsNameInAnyCase) {
  // Both pass the name test and then fail on the disk.
  EXPECT_EQ(outcome(ombel_pulvik_launch(text_of(root() / "OMBEL Clock" / "x.exe"))),
            failure("not installed"));
  EXPECT_EQ(outcome(ombel_pulvik_launch(text_of(root() / u8("امبلک") / "x.exe"))),
            failure("not installed"));
}

TEST_F(Launch, EmbeddedNulCannotSmuggleAnotherPathPastTheNameTest) {
  const auto tools = make_folder("tools", {"clock.exe"});
  const std::string path = text_of(tools / "clock.exe") + std::string(1, '\0') + "ombel";
  EXPECT_EQ(outcome(ombel_pulvik_launch(path)), failure("not installed"));
}

TEST_F(Launch, FolderWithoutProgramAnswersSo) {
  EXPECT_EQ(outcome(ombel_pulvik_launch(text_of(make_folder("Ombel A", {"uninstall.exe"})))),
            failure("no program in this folder"));
  EXPECT_EQ(outcome(ombel_pulvik_launch(
                "\"" + text_of(make_folder("Ombel B", {"readme.txt", "app.dll"})) + "\"")),
            failure("no program in this folder"));
}

class LaunchThroughExplorer : public Launch {
 protected:
  void SetUp() override {
    Launch::SetUp();
    programs.emplace();
    programs->add("explorer.exe");
  }
  void TearDown() override {
    programs.reset();
    Launch::TearDown();
  }
  std::vector<std::string> launched() { return programs->wait_for_calls("explorer.exe", 1).at(0); }
  std::optional<StandIns> programs;
};

TEST_F(LaunchThroughExplorer, StartsTheFirstProgramOfAFolderInByteOrder) {
  const auto folder = make_folder("Ombel Clock", {"unins000.exe", "app.exe", "app-cli.exe"});
  ASSERT_EQ(outcome(ombel_pulvik_launch("\"" + text_of(folder) + "\"")), ok(nullptr));
  EXPECT_EQ(launched(), (std::vector<std::string>{text_of(folder / "app-cli.exe")}));
}

TEST_F(LaunchThroughExplorer, CapitalsSortFirst) {
  const auto folder = make_folder("ombel", {"alpha.exe", "Zeta.exe"});
  ASSERT_EQ(outcome(ombel_pulvik_launch(text_of(folder))), ok(nullptr));
  EXPECT_EQ(launched(), (std::vector<std::string>{text_of(folder / "Zeta.exe")}));
}

TEST_F(LaunchThroughExplorer, AFileIsStartedItself) {
  const auto folder = make_folder("امبلک", {"app.exe"});
  ASSERT_EQ(outcome(ombel_pulvik_launch(text_of(folder / "app.exe"))), ok(nullptr));
  EXPECT_EQ(launched(), (std::vector<std::string>{text_of(folder / "app.exe")}));
}

// Names outside the ANSI code page reach explorer.exe as they are on disk.
TEST_F(LaunchThroughExplorer, NonAsciiNamesInAFolderKeepTheirLetters) {
  const auto folder = make_folder("امبلک ساعت", {"ساعت.exe", "unins000.exe", "ünïcödé.txt"});
  ASSERT_EQ(outcome(ombel_pulvik_launch(text_of(folder))), ok(nullptr));
  EXPECT_EQ(launched(), (std::vector<std::string>{text_of(folder / u8("ساعت.exe"))}));
}

TEST_F(Launch, MissingExplorerAnswersTheSystemText) {
  StandIns nothing;
  nothing.hide_system_programs();
  const auto folder = make_folder("Ombel", {"app.exe"});
  EXPECT_EQ(outcome(ombel_pulvik_launch(text_of(folder))), failure("program not found"));
}

}  // namespace
