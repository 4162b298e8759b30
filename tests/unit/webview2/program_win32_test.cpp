// The real ombel-timezone.exe under wine with the stand-in WebView2 beside it, or without
// it: what a user meets when the program starts its window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/unit/webview2/fake_webview2_driver.h"

namespace {

namespace fs = std::filesystem;
using webview2_testing::FakeWebview2;
using webview2_testing::json;
using webview2_testing::path_of;

// The C runtime's text streams end each line the Windows way.
#define EOL "\r\n"

class ProgramTest : public ::testing::Test {
 protected:
  // The program goes into the fake's folder, beside the loader when there is one.
  explicit ProgramTest(bool with_loader = true)
      : fake_(::testing::UnitTest::GetInstance()->current_test_info()->name(), with_loader) {}

  void SetUp() override {
    fs::copy_file(path_of(OMBEL_TIMEZONE_EXE), program());
    const fs::path data = fake_.root() / L"local";
    fs::create_directories(data);
    FakeWebview2::set_env(L"LOCALAPPDATA", data.native());
    FakeWebview2::set_env(L"TMP", fake_.root().native());
    FakeWebview2::set_env(L"TEMP", fake_.root().native());
    // No sign-in work: these cases are about the window.
    FakeWebview2::set_env(L"OMBEL_SHARED_SIGNIN", L"0");
  }

  fs::path program() const { return fake_.folder() / L"ombel-timezone.exe"; }
  platform::ProcessOutput run(std::vector<std::string> args = {}) {
    auto done = platform::run_and_capture(
        {.program = platform::win32::to_utf8(program().native()), .args = std::move(args)});
    if (!done) ADD_FAILURE() << done.error();
    return done ? *done : platform::ProcessOutput{};
  }

  FakeWebview2 fake_;
};

class ProgramWithoutLoaderTest : public ProgramTest {
 protected:
  ProgramWithoutLoaderTest() : ProgramTest(false) {}
};

TEST_F(ProgramWithoutLoaderTest, SaysTheLoaderIsMissingAndEndsAsAFailedSetup) {
  const auto out = run();
  // abort()'s status on Windows, as every fatal fault of the program ends.
  EXPECT_EQ(out.status.code, 3);
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "Failed to setup app: the WebView2 loader is missing: no WebView2Loader.dll "
                     "beside the program (" +
                         platform::win32::to_utf8((fake_.folder() / L"WebView2Loader.dll").native()) +
                         ")" EOL);
}

TEST_F(ProgramTest, WithoutTheRuntimeSaysSoAndEndsAsAFailedSetup) {
  FakeWebview2::set_env(L"OMBEL_FAKE_WEBVIEW2_NO_RUNTIME", L"1");
  const auto out = run();
  ::SetEnvironmentVariableW(L"OMBEL_FAKE_WEBVIEW2_NO_RUNTIME", nullptr);
  EXPECT_EQ(out.status.code, 3);
  EXPECT_EQ(out.err, "Failed to setup app: no WebView2 runtime is installed" EOL);
  // The environment was asked for with the web data under the user's local folder.
  const auto made = fake_.calls("CreateCoreWebView2EnvironmentWithOptions");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]["user_data_folder"],
            platform::win32::to_utf8((fake_.root() / L"local" / L"io.ombel.desktop.timezone").native()));
}

}  // namespace
