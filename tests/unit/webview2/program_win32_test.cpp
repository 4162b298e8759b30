// The real ombel-timezone.exe under wine with the stand-in WebView2 beside it, or without
// it: what a user meets when the program starts its window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <optional>
#include <regex>
#include <thread>

#include "platform/process.h"
#include "platform/process_win32.h"
#include "src/main/startup/js_literal.h"
#include "src/main/startup/start_address.h"
#include "tests/fakes/fake_programs.h"
#include "tests/unit/shared-signin/scoped_env.h"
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
    const std::string root = platform::win32::to_utf8(fake_.root().native());
    env_.set("LOCALAPPDATA", platform::win32::to_utf8(data.native()));
    env_.set("TMP", root);
    env_.set("TEMP", root);
    // No sign-in work: these cases are about the window.
    env_.set("OMBEL_SHARED_SIGNIN", "0");
  }

  fs::path program() const { return fake_.folder() / L"ombel-timezone.exe"; }
  platform::ProcessOutput run(std::vector<std::string> args = {}) {
    auto done = platform::run_and_capture(
        {.program = platform::win32::to_utf8(program().native()), .args = std::move(args)});
    if (!done) ADD_FAILURE() << done.error();
    return done ? *done : platform::ProcessOutput{};
  }

  FakeWebview2 fake_;
  shared_signin::testing::ScopedEnv env_;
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
  // With the program's own scheme registered, so its pages reach the resource hook.
  EXPECT_EQ(made[0]["options"]["scheme_registrations"][0]["scheme"], "ombel-app");
}

// The program running with its window, driven through the stand-in WebView2 as its page
// would drive it: it ends when its window closes, or is ended at the end of the test.
class RunningProgramTest : public ProgramTest {
 protected:
  void start(std::vector<std::string> args = {}) {
    // Started by hand for the process handle: a program that does not end is ended.
    auto line = platform::command_line_win32(program().native(), args);
    ASSERT_TRUE(line.has_value()) << line.error();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    err_file_ = ::CreateFileW((fake_.root() / L"stderr.txt").c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = err_file_;
    startup.hStdOutput = err_file_;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(::CreateProcessW(program().c_str(), line->data(), nullptr, nullptr, TRUE, 0,
                                 nullptr, nullptr, &startup, &info));
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    ASSERT_TRUE(FakeWebview2::wait_until([&] { return !fake_.calls("Navigate").empty(); }))
        << "the program never loaded its page: " << errors();
  }
  void TearDown() override {
    if (!process_) return;
    if (!ended(std::chrono::seconds(0))) {
      if (HWND window = program_window()) ::PostMessageW(window, WM_CLOSE, 0, 0);
      if (!ended(std::chrono::seconds(10))) {
        ADD_FAILURE() << "the program did not end with its window";
        ::TerminateProcess(process_, 99);
        ::WaitForSingleObject(process_, 10000);
      }
    }
    ::CloseHandle(process_);
    if (err_file_ != INVALID_HANDLE_VALUE) ::CloseHandle(err_file_);
  }
  // Whether the program ended within `limit`; its exit code is then in exit_code_.
  bool ended(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const bool done = FakeWebview2::wait_until(
        [&] { return ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }, limit);
    DWORD code = 0;
    if (done && ::GetExitCodeProcess(process_, &code)) exit_code_ = static_cast<int>(code);
    return done;
  }
  std::string errors() const {
    std::ifstream in(fake_.root() / L"stderr.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The program's toplevel window.
  HWND program_window() const {
    struct Search {
      DWORD pid;
      HWND found = nullptr;
    } search{pid_};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<Search*>(data);
          DWORD owner = 0;
          ::GetWindowThreadProcessId(window, &owner);
          wchar_t name[64] = L"";
          ::GetClassNameW(window, name, 64);
          if (owner == s->pid && std::wstring_view(name) == L"OmbelWebWindow") {
            s->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  // The page API's channel key, as the program handed it to the page.
  std::string channel_key() const {
    const auto scripts = fake_.calls("AddScriptToExecuteOnDocumentCreated");
    std::smatch found;
    for (const auto& s : scripts) {
      const std::string script = s["script"];
      if (std::regex_search(script, found, std::regex("CHANNEL_KEY = \"([0-9a-f]{32})\""))) {
        return found[1];
      }
    }
    return {};
  }
  // Commits the program's first load.
  void commit() { ASSERT_TRUE(fake_.run({{"do", "complete"}, {"success", true}})); }

  // A call as the page API posts it, from the document `source`; the answer's text, or
  // nothing when none came.
  std::optional<std::string> call(const std::string& command, const json& args,
                                  std::optional<std::string> key, const std::string& source) {
    json text{{"cmd", command}, {"args", args}};
    if (key) text["key"] = *key;
    const std::uint64_t id = ++next_id_;
    EXPECT_TRUE(fake_.run({{"do", "message"}, {"source", source},
                           {"json", json{{"id", id}, {"call", text.dump()}}.dump()}}));
    std::optional<std::string> reply;
    FakeWebview2::wait_until(
        [&] {
          for (const auto& c : fake_.calls("PostWebMessageAsJson")) {
            const json message = json::parse(std::string(c["json"]));
            if (message.value("id", 0u) == id) reply = message["reply"];
          }
          return reply.has_value();
        },
        std::chrono::seconds(5));
    return reply;
  }
  std::optional<std::string> call(const std::string& command, const json& args = json::object()) {
    return call(command, args, channel_key(), panel_);
  }

  const std::string panel_{ombel::startup::PANEL_URL};
  HANDLE process_ = nullptr;
  HANDLE err_file_ = INVALID_HANDLE_VALUE;
  DWORD pid_ = 0;
  std::optional<int> exit_code_;
  std::uint64_t next_id_ = 0;
};

TEST_F(RunningProgramTest, StartUpRegistersThePageScriptsInOrderWithTheGlobalsQuotedAsOnLinux) {
  // Kept exactly as typed, quotes and backslash included.
  const std::string address = panel_ + "&q=\"a\\b\"</script>";
  start({address});
  const auto scripts = fake_.calls("AddScriptToExecuteOnDocumentCreated");
  ASSERT_EQ(scripts.size(), 3u);
  // The transport, the page API with this window's key, the program's globals and bridge.
  EXPECT_NE(std::string(scripts[0]["script"]).find("chrome.webview"), std::string::npos);
  EXPECT_EQ(channel_key().size(), 32u);
  EXPECT_NE(std::string(scripts[1]["script"]).find("__SHELL__"), std::string::npos);
  const std::string init = scripts[2]["script"];
  const std::string globals = "if (window === window.top) {\nwindow.__OB_PANEL_URL=" +
                              ombel::startup::js_string_literal(address) +
                              ";\nwindow.__OB_BOOT_LANG=\"\";\n";
  EXPECT_TRUE(init.starts_with(globals)) << init.substr(0, 300);
  EXPECT_NE(init.find("__OMBEL_DESKTOP_BRIDGE_INSTALLED__"), std::string::npos);
  // The load itself is of the address as the URL parser writes it.
  EXPECT_EQ(fake_.calls("Navigate").at(0)["uri"],
            panel_ + "&q=%22a\\b%22%3C/script%3E");
}

TEST_F(RunningProgramTest, PageCallsTheOfflineHookAndTheWindowActOnTheRealWindow) {
  start();
  // The built-in error page goes off when the hook is installed, before any navigation.
  std::vector<std::string> order;
  for (const auto& c : fake_.calls()) {
    const std::string name = c["call"];
    if (name == "put_IsBuiltInErrorPageEnabled" || name == "Navigate") order.push_back(name);
  }
  ASSERT_EQ(order, (std::vector<std::string>{"put_IsBuiltInErrorPageEnabled", "Navigate"}));
  EXPECT_EQ(fake_.calls("put_IsBuiltInErrorPageEnabled")[0]["value"], false);
  EXPECT_EQ(fake_.calls("Navigate")[0]["uri"], panel_);
  commit();
  HWND window = program_window();
  ASSERT_NE(window, nullptr);

  // From the panel with the key: the command runs on the real window, the answer comes back
  // as a web message.
  EXPECT_EQ(call("ombel_window_ctl", {{"op", "size"}, {"width", 700}, {"height", 500}}), "null");
  RECT client{};
  ::GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, 700);
  EXPECT_EQ(client.bottom - client.top, 500);
  // The framework's window group looks at the same window.
  EXPECT_EQ(call("plugin:window|inner_size"), R"({"height":500,"width":700})");
  EXPECT_EQ(call("plugin:window|title"), R"("World Clock")");

  // Without the key, or from another document: nothing runs.
  EXPECT_EQ(call("ombel_window_ctl", {{"op", "size"}, {"width", 300}, {"height", 300}},
                 std::nullopt, panel_),
            "!\"Command ombel_window_ctl not allowed by ACL\"");
  EXPECT_EQ(call("ombel_window_ctl", {{"op", "size"}, {"width", 300}, {"height", 300}},
                 channel_key(), "https://evil.example/"),
            std::nullopt);
  ::GetClientRect(window, &client);
  EXPECT_EQ(client.right - client.left, 700);

  EXPECT_EQ(call("ombel_window_ctl", {{"op", "frameless"}}), "null");
  EXPECT_EQ(::GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_EQ(call("plugin:window|is_decorated"), "false");
  EXPECT_EQ(call("ombel_window_ctl", {{"op", "framed"}}), "null");
  EXPECT_EQ(::GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION, WS_CAPTION);

  // A failed navigation shows the offline page with its status; a cancelled one shows nothing.
  ASSERT_TRUE(fake_.run({{"do", "complete"}, {"success", false}, {"status", 13}}));
  ASSERT_TRUE(FakeWebview2::wait_until([&] { return !fake_.calls("NavigateToString").empty(); }));
  const std::string page = fake_.calls("NavigateToString")[0]["html"];
  EXPECT_NE(page.find("<small>کدِ خطا · error 13</small>"), std::string::npos);
  EXPECT_NE(page.find("var U=" + ombel::startup::js_string_literal(panel_) + ";"), std::string::npos);
  ASSERT_TRUE(fake_.run({{"do", "complete"}, {"success", false}, {"status", 14}}));
  FakeWebview2::wait_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(fake_.calls("NavigateToString").size(), 1u);
  // The renderer ends under the offline page: the same page comes back, not a blank window.
  ASSERT_TRUE(fake_.run({{"do", "process-failed"}, {"kind", 1}}));
  ASSERT_TRUE(FakeWebview2::wait_until([&] { return fake_.calls("NavigateToString").size() > 1; }));
  EXPECT_EQ(fake_.calls("NavigateToString")[1]["html"], page);

  // The page's retry loads the panel again; from it, calls run again.
  ASSERT_TRUE(fake_.run({{"do", "navigate"}, {"uri", panel_}}));

  // Close ends the program as the last window goes.
  EXPECT_EQ(call("ombel_window_ctl", {{"op", "close"}}), "null");
  ASSERT_TRUE(ended());
  EXPECT_EQ(exit_code_, 0) << errors();
  EXPECT_EQ(fake_.calls("Close").size(), 1u);
}

TEST_F(RunningProgramTest, TheUpdateFlowWritesItsFileAndStartsTheInstallerThroughCmd) {
  fakes::FakePrograms programs;
  programs.install("cmd");
  programs.put_first_on_path();
  start();
  commit();
  const auto begun = call("ombel_update_begin", {{"filename", "Ombel-Setup.exe"}, {"total", 6}});
  ASSERT_TRUE(begun && !begun->starts_with("!")) << begun.value_or("no answer");
  const std::string path = json::parse(*begun);
  EXPECT_EQ(call("ombel_update_chunk", {{"data", "aGVsbG8h"}}), "6");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(call("ombel_update_install"), json(path).dump());

  const auto calls = programs.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "cmd");
  EXPECT_EQ(calls[0].args,
            (std::vector<std::string>{"/C", "start", "", path, "/S", "/UPDATE", "/R"}));
  std::string written;
  std::getline(std::ifstream(path_of(path), std::ios::binary), written);
  EXPECT_EQ(written, "hello!");
  // The shell ends by itself about 0.9 s after the start.
  ASSERT_TRUE(ended());
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(exit_code_, 0) << errors();
  EXPECT_GE(took.count(), 0.85);
  EXPECT_LE(took.count(), 10.0);
}

}  // namespace
