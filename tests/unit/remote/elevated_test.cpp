// The elevated runs of the remote-desktop commands, recorded by a stand-in
// `powershell`.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "src/remote/commands.h"
#include "tests/fakes/fake_programs.h"
#include "tests/support/test_env.h"
#include "tests/unit/remote/remote_test_support.h"

namespace remote {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_engine;

std::vector<std::string> powershell_args(std::string_view command) {
  return {"-NoProfile", "-NonInteractive", "-Command", std::string(command)};
}

// A remote-desktop build with its engine under a program-files folder whose
// name holds an apostrophe and a typographic one. On Windows the folder keeps to ASCII: the
// engine search makes its paths with path(std::string), which mingw reads in the ANSI code
// page, so a typographic apostrophe there is not found (a fault of the search, not of these
// runs).
#ifdef _WIN32
constexpr std::string_view kQuote = "'";
#else
constexpr std::string_view kQuote = "\u2019";
#endif

class ElevatedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes_.install("powershell");
    fakes_.put_first_on_path();
    write_engine(engine(), "");
  }
  fs::path program_files() const {
    return root_.path() / ("Ombel's " + std::string(kQuote) + "Files" + std::string(kQuote));
  }
  fs::path engine() const {
    return program_files() / "OmbelRemoteDesktop" / "OmbelRemoteDesktop.exe";
  }
  // The engine path as it stands inside PowerShell's single quotes.
  std::string quoted_engine() const {
    const std::string doubled = std::string(kQuote) + std::string(kQuote);
    return (root_.path() / ("Ombel''s " + doubled + "Files" + doubled) / "OmbelRemoteDesktop" /
            "OmbelRemoteDesktop.exe")
        .string();
  }
  RemoteEnv env() const {
    return {.panel_url = "https://app.ombel.ir/app/remote-desktop",
            .places = {.program_files = program_files().string()}};
  }
  std::vector<std::string> last_powershell_args() const {
    auto calls = fakes_.calls();
    if (calls.empty()) return {};
    EXPECT_EQ(calls.back().name, "powershell");
    return calls.back().args;
  }

  TempFolder root_;
  fakes::FakePrograms fakes_;
};

TEST_F(ElevatedRuns, StartInstallsTheServiceThroughPowerShell) {
  EXPECT_EQ(ombel_rd_start(env()).value(), nullptr);
  EXPECT_EQ(last_powershell_args(),
            powershell_args("Start-Process -FilePath '" + quoted_engine() +
                            "' -ArgumentList '--install-service' -Verb RunAs -WindowStyle Hidden"));
  EXPECT_FALSE(testing::engine_ran(engine()));  // PowerShell starts it, not we
}

TEST_F(ElevatedRuns, SetPasswordPassesThePasswordAsOneArgument) {
  const std::pair<std::string, std::string> cases[] = {
      {"correct horse battery", R"("correct horse battery")"},
      {R"(C:\dir\ ends\)", R"("C:\dir\ ends\\")"},
      {"\u0633\u0644\u0627\u0645 \u062f\u0646\u06cc\u0627",
       "\"\u0633\u0644\u0627\u0645 \u062f\u0646\u06cc\u0627\""},
      {"$(Get-Date) `n", R"("$(Get-Date) `n")"},
  };
  for (const auto& [password, item] : cases) {
    EXPECT_EQ(ombel_rd_set_password(env(), password).value(), nullptr) << password;
    EXPECT_EQ(last_powershell_args(),
              powershell_args("Start-Process -FilePath '" + quoted_engine() +
                              "' -ArgumentList '--password','" + item +
                              "' -Verb RunAs -WindowStyle Hidden -Wait"));
  }
}

TEST_F(ElevatedRuns, PowerShellsOutcomeIsNotLookedAt) {
  // What a refused consent looks like: an error and a non-zero exit.
  fakes_.answer("powershell", {.exit_code = 1,
                               .err = "Start-Process : The operation was canceled by the user.\n"});
  EXPECT_EQ(ombel_rd_start(env()).value(), nullptr);
  EXPECT_EQ(ombel_rd_set_password(env(), "good password").value(), nullptr);
  fakes_.answer("powershell", {.signal = "KILL"});
  EXPECT_EQ(ombel_rd_start(env()).value(), nullptr);
  EXPECT_EQ(fakes_.calls().size(), 3u);
}

TEST_F(ElevatedRuns, NoPowerShellAnswersTheSystemErrorText) {
  test_env::set_path_to(root_.path());  // fakes_ puts the PATH back
  EXPECT_EQ(ombel_rd_start(env()).error(), "program not found");
  EXPECT_EQ(ombel_rd_set_password(env(), "good password").error(), "program not found");
}

}  // namespace
}  // namespace remote
