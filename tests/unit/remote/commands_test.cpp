#include "src/remote/commands.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/remote/remote_test_support.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/process.h"
#endif

namespace remote {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_engine;
using testing::write_file;

constexpr std::string_view remote_desktop_panel =
    "https://app.ombel.ir/app/remote-desktop?standalone=1&sv=1.0.0.13";
constexpr std::string_view good_password = "correct horse";

// A remote-desktop build whose engine, when installed, sits under ProgramFiles.
class RemoteCommands : public ::testing::Test {
 protected:
  RemoteEnv env() const {
    return {.panel_url = std::string(remote_desktop_panel),
            .places = {.program_files = root_.path().string()}};
  }
  fs::path engine() const { return root_.path() / "OmbelRemoteDesktop" / "OmbelRemoteDesktop.exe"; }
  std::string engine_arguments() const { return testing::engine_arguments(engine()); }

  TempFolder root_;
};

TEST_F(RemoteCommands, ThisBuildAnswersNotTheRemoteDesktopAppAndRunsNothing) {
  write_engine(engine(), R"({"service":true,"id":"1"})");
  RemoteEnv timezone = env();
  timezone.panel_url = "https://app.ombel.ir/app/timezone?standalone=1&sv=1.0.0.13";
  for (const RemoteEnv& build : {timezone, program_remote_env()}) {
    EXPECT_EQ(ombel_rd_start(build).error(), "not the remote-desktop app");
    EXPECT_EQ(ombel_rd_set_password(build, good_password).error(), "not the remote-desktop app");
    EXPECT_EQ(ombel_rd_set_password(build, "bad").error(), "not the remote-desktop app");
    EXPECT_EQ(ombel_rd_new_password(build).error(), "not the remote-desktop app");
    EXPECT_EQ(ombel_rd_info(build).error(), "not the remote-desktop app");
  }
  EXPECT_FALSE(testing::engine_ran(engine()));
}

TEST_F(RemoteCommands, WithoutAnEngine) {
  EXPECT_EQ(ombel_rd_start(env()).error(), "engine not installed");
  EXPECT_EQ(ombel_rd_set_password(env(), good_password).error(), "engine not installed");
  EXPECT_EQ(ombel_rd_new_password(env()).error(), "engine not installed");
  EXPECT_EQ(ombel_rd_info(env()).value().dump(), R"({"installed":false})");
}

TEST_F(RemoteCommands, ThePasswordIsCheckedBeforeTheEngineSearch) {
  for (std::string_view bad : {"seven77", "with 'apostrophe'", "with \"quotes\""}) {
    EXPECT_EQ(ombel_rd_set_password(env(), bad).error(), "bad password") << bad;
  }
  write_engine(engine(), "");
  EXPECT_EQ(ombel_rd_set_password(env(), std::string(129, 'a')).error(), "bad password");
}

TEST_F(RemoteCommands, NewPasswordIgnoresWhatTheEnginePrints) {
  for (std::string_view output : {"", "new password: 1234\n", "{\"error\":true}", "\xff\xfe"}) {
    write_engine(engine(), output);
    EXPECT_EQ(ombel_rd_new_password(env()).value(), nullptr) << output;
    EXPECT_EQ(engine_arguments(), "--ombel-new-password\n");
  }
}

TEST_F(RemoteCommands, InfoOverWhatTheEnginePrints) {
  const std::pair<std::string, std::string> cases[] = {
      {"engine 2.4 starting\n{\"service\":true,\"id\":\"481 516 342\",\"version\":\"2.4\"}\n",
       R"({"id":"481 516 342","installed":true,"service":true,"version":"2.4"})"},
      {"{\"service\":true,\"id\":\"77\"}", R"({"id":"77","installed":true,"service":true})"},
      {"{\"service\":false,\"id\":\"77\"}", R"({"id":null,"installed":true,"service":false})"},
      {"{\"service\":\"true\",\"id\":\"77\"}", R"({"id":null,"installed":true,"service":"true"})"},
      {"", R"({"id":null,"installed":true})"},
      {"{\"service\":true,\"id\":\"77\"\n", R"({"id":null,"installed":true})"},
      {"{\"installed\":false}", R"({"id":null,"installed":true})"},
      {"\r\n  {\"zeta\":[1],\"alpha\":\"\xff\",\"service\":true}\r\n",
       "{\"alpha\":\"\xEF\xBF\xBD\",\"installed\":true,\"service\":true,\"zeta\":[1]}"},
  };
  for (const auto& [output, answer] : cases) {
    write_engine(engine(), output);
    auto info = ombel_rd_info(env());
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(info->dump(), answer) << output;
    EXPECT_EQ(engine_arguments(), "--ombel-info\n");
  }
}

TEST_F(RemoteCommands, AnEngineThatCannotStartAnswersTheSystemErrorText) {
  write_file(engine(), "not a program");  // no execute permission, no Windows program
#ifdef _WIN32
  const std::string text = platform::system_error_text(ERROR_BAD_EXE_FORMAT);
#else
  const std::string text = "Permission denied (os error 13)";
#endif
  EXPECT_EQ(ombel_rd_info(env()).error(), text);
  EXPECT_EQ(ombel_rd_new_password(env()).error(), text);
}

}  // namespace
}  // namespace remote
