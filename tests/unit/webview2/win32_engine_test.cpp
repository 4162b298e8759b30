// The WebView2 engine's primitives against the stand-in WebView2, driven as the framework
// core drives them: a window and its web view, the page scripts, the page channel with its
// answers, the navigation rules, the committed address, local pages and the large-call
// route, events to the page and the window manager's operations on the real Win32 window.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <knownfolders.h>
#include <shlobj.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "framework/local_scheme.h"
#include "framework/page_api.h"
#include "framework/win32/script_transport.h"
#include "framework/win32/win32_engine.h"
#include "tests/unit/webview2/fake_webview2_driver.h"

namespace {

using namespace framework;
using framework::win32::Win32Engine;
using webview2_testing::FakeWebview2;
using webview2_testing::json;

constexpr char kKey[] = "0123456789abcdef0123456789abcdef";
constexpr char kPanel[] = "https://app.ombel.ir/app/timezone?standalone=1";

// The core's side, reduced to what the engine reports: calls with the right key run and
// answer what they got.
class RecordingEvents final : public EngineWindowEvents {
 public:
  void call_arrived(CallRecord call, ReplySink answer) override {
    if (!call.key || *call.key != kKey) {
      answer(Reply(std::unexpect, "Command " + call.command + " not allowed by ACL"));
      return;
    }
    auto body = call.read_body ? call.read_body() : std::move(call.body);
    json got = body ? (std::holds_alternative<json>(*body) ? std::get<json>(*body)
                                                          : json("bytes"))
                    : json(body.error());
    calls.push_back({{"cmd", call.command}, {"args", got},
                     {"page", call.page ? call.page->address : committed}});
    // "hold" is answered by the test, later.
    if (call.command == "hold") {
      held.push_back(std::move(answer));
      return;
    }
    answer(Reply(json{{"ran", call.command}}));
  }
  std::shared_ptr<const CommittedPage> committed_page() const override {
    return std::make_shared<CommittedPage>(is_local_url(committed), committed);
  }
  void load_committed(std::string_view address) override {
    committed = address;
    commits.emplace_back(address);
  }
  NavigationVerdict navigation_requested(NavigationRequest request) override {
    requests.push_back({{"url", std::string(request.url)}, {"own", request.from_program},
                        {"local", request.from_local_page}, {"user", request.user_gesture}});
    return judge_navigation(request);
  }
  void focus_changed(bool focused) override { focus.push_back(focused); }
  void files_dropped(std::vector<std::string>, int, int) override {}
  void window_closed() override { closed = true; }

  std::string committed;
  std::vector<std::string> commits;
  std::vector<json> calls, requests;
  std::vector<ReplySink> held;
  std::vector<bool> focus;
  bool closed = false;
};

class Win32EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AssetLookup asset = [](std::string_view path) -> std::optional<std::string> {
      if (path == "/index.html") return std::string("<p>local page</p>");
      return std::nullopt;
    };
    auto made = Win32Engine::create(std::move(asset), fake_.root() / L"data", fake_.folder());
    ASSERT_TRUE(made.has_value()) << made.error();
    engine_ = std::move(*made);
  }

  std::shared_ptr<EngineWindow> open(std::vector<std::string> scripts = {},
                                     std::string init_script = {}) {
    EngineWindowSetup setup;
    setup.settings.init_script = std::move(init_script);
    setup.settings.label = "main";
    setup.settings.title = "ساعتِ جهانی";
    setup.settings.inner_size = {640, 480};
    setup.start_address = kPanel;
    setup.page_scripts = std::move(scripts);
    setup.channel_name = "shell_calls";
    setup.events = events_;
    auto window = engine_->create_window(std::move(setup));
    EXPECT_TRUE(window.has_value()) << window.error();
    return window ? *window : nullptr;
  }
  // Waits for the first load to start and commits it.
  void commit_panel() {
    ASSERT_TRUE(FakeWebview2::wait_until([&] { return !fake_.calls("Navigate").empty(); }));
    ASSERT_TRUE(fake_.run({{"do", "complete"}, {"success", true}}));
  }
  bool message(const std::string& source, const json& call, std::uint64_t id) {
    return fake_.run({{"do", "message"}, {"source", source},
                      {"json", json{{"id", id}, {"call", call}}.dump()}});
  }
  std::vector<json> posted() const {
    std::vector<json> out;
    for (const auto& c : fake_.calls("PostWebMessageAsJson")) out.push_back(json::parse(std::string(c["json"])));
    return out;
  }

  FakeWebview2 fake_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::unique_ptr<Win32Engine> engine_;
  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
};

TEST_F(Win32EngineTest, ScriptsAndTheHookComeBeforeTheFirstLoadWhichIsTheProgramsOwn) {
  auto window = open({"window.__OB_PANEL_URL=\"https://x/\\\"\";", "// a last line comment"},
                     "window.__INIT = 1;");
  ASSERT_TRUE(window);
  window->native().set_builtin_error_page_enabled(false);
  ASSERT_TRUE(FakeWebview2::wait_until([&] { return !fake_.calls("Navigate").empty(); }));

  std::vector<std::string> order;
  for (const auto& c : fake_.calls()) {
    const std::string name = c["call"];
    if (name == "AddScriptToExecuteOnDocumentCreated" || name == "put_IsBuiltInErrorPageEnabled" ||
        name == "Navigate") {
      order.push_back(name);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "AddScriptToExecuteOnDocumentCreated", "AddScriptToExecuteOnDocumentCreated",
                       "AddScriptToExecuteOnDocumentCreated", "AddScriptToExecuteOnDocumentCreated",
                       "put_IsBuiltInErrorPageEnabled",
                       "Navigate"}));
  const auto scripts = fake_.calls("AddScriptToExecuteOnDocumentCreated");
  EXPECT_EQ(scripts[0]["script"], win32::page_transport_script("shell_calls"));
  EXPECT_EQ(scripts[1]["script"],
            "if (window === window.top) {\nwindow.__OB_PANEL_URL=\"https://x/\\\"\";\n}\n");
  EXPECT_EQ(scripts[2]["script"], "if (window === window.top) {\n// a last line comment\n}\n");
  // The window's own script comes last, kept to the top-level document too.
  EXPECT_EQ(scripts[3]["script"], "if (window === window.top) {\nwindow.__INIT = 1;\n}\n");
  EXPECT_EQ(fake_.calls("Navigate").at(0)["uri"], kPanel);

  // The program's own load is judged as such; once it commits, calls are judged by it.
  commit_panel();
  ASSERT_FALSE(events_->requests.empty());
  EXPECT_EQ(events_->requests[0]["own"], true);
  EXPECT_EQ(events_->commits, std::vector<std::string>{kPanel});
  // The window is the fake's parent: a real Win32 window of ours.
  const auto made = fake_.calls("CreateCoreWebView2Controller");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]["parent_is_window"], true);
  EXPECT_EQ(made[0]["parent_class"], "OmbelWebWindow");
}

TEST_F(Win32EngineTest, OnlyTheCommittedTopDocumentCallsAndItsAnswersComeBackAsData) {
  auto window = open();
  ASSERT_TRUE(window);
  commit_panel();
  const std::string text_call =
      json{{"key", kKey}, {"cmd", "ombel_signin_state"}, {"args", json::object()}}.dump();

  // From the panel, with the key: it runs, and the answer is a web message, not a script.
  ASSERT_TRUE(message("https://app.ombel.ir/app/other#x", text_call, 7));
  ASSERT_EQ(events_->calls.size(), 1u);
  EXPECT_EQ(events_->calls[0]["cmd"], "ombel_signin_state");
  EXPECT_EQ(events_->calls[0]["page"], kPanel);
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted()[0], (json{{"id", 7}, {"reply", R"({"ran":"ombel_signin_state"})"}}));
  EXPECT_TRUE(fake_.calls("ExecuteScript").empty());

  // Without the key: nothing runs; the refusal goes back to the caller.
  ASSERT_TRUE(message(kPanel, json{{"cmd", "ombel_window_ctl"}, {"args", {{"op", "close"}}}}, 8));
  EXPECT_EQ(events_->calls.size(), 1u);
  EXPECT_EQ(posted().back()["reply"], "!\"Command ombel_window_ctl not allowed by ACL\"");

  // From another document (a frame of another origin, a data: frame), key or not: nothing
  // runs and nothing answers.
  for (const char* source : {"https://evil.example/", "data:text/html,hi", "about:blank",
                             "http://app.ombel.ir/", "https://app.ombel.ir:8443/"}) {
    SCOPED_TRACE(source);
    const std::size_t answers = posted().size();
    ASSERT_TRUE(message(source, text_call, 9));
    EXPECT_EQ(events_->calls.size(), 1u);
    EXPECT_EQ(posted().size(), answers);
  }

  // Object calls (bytes, cloned arguments) are read only once the key held.
  ASSERT_TRUE(message(kPanel, json{{"key", kKey}, {"cmd", "bytes"}, {"bytes", "AAEC"}}, 10));
  ASSERT_TRUE(message(kPanel, json{{"key", kKey}, {"cmd", "clone"}, {"args", json::array({1, 2})}}, 11));
  ASSERT_EQ(events_->calls.size(), 3u);
  EXPECT_EQ(events_->calls[1]["args"], "bytes");
  EXPECT_EQ(events_->calls[2]["args"], json::array({1, 2}));

  // Events reach the page as data too.
  window->send_event("ombel://update-progress", R"({"received":1})");
  EXPECT_EQ(posted().back(),
            (json{{"event", "ombel://update-progress"}, {"payload", R"({"received":1})"}}));
}

TEST_F(Win32EngineTest, AnAnswerNeverReachesALaterDocument) {
  auto window = open();
  ASSERT_TRUE(window);
  commit_panel();
  // The call waits for its answer while the page moves on.
  ReplySink held;
  struct Hold final : EngineWindowEvents {
    RecordingEvents* base;
    ReplySink* held;
    void call_arrived(CallRecord, ReplySink answer) override { *held = std::move(answer); }
    std::shared_ptr<const CommittedPage> committed_page() const override { return base->committed_page(); }
    void load_committed(std::string_view a) override { base->load_committed(a); }
    NavigationVerdict navigation_requested(NavigationRequest r) override { return base->navigation_requested(r); }
    void focus_changed(bool) override {}
    void files_dropped(std::vector<std::string>, int, int) override {}
    void window_closed() override {}
  };
  auto hold = std::make_shared<Hold>();
  hold->base = events_.get();
  hold->held = &held;
  EngineWindowSetup setup;
  setup.start_address = kPanel;
  setup.events = hold;
  auto second = engine_->create_window(std::move(setup));
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(FakeWebview2::wait_until([&] { return fake_.calls("Navigate").size() == 2; }));
  ASSERT_TRUE(fake_.run({{"do", "complete"}, {"view", 1}}));
  ASSERT_TRUE(fake_.run({{"do", "message"}, {"view", 1}, {"source", kPanel},
                         {"json", json{{"id", 1}, {"call", "{}"}}.dump()}}));
  ASSERT_TRUE(held);
  ASSERT_TRUE(fake_.run({{"do", "navigate"}, {"view", 1}, {"uri", "https://app.ombel.ir/next"}}));
  held(Reply(json("late")));
  FakeWebview2::wait_until([] { return false; }, std::chrono::milliseconds(100));
  for (const auto& c : fake_.calls("PostWebMessageAsJson")) EXPECT_NE(c["view"], 1);
}

TEST_F(Win32EngineTest, PagesCannotOpenLocalPagesOrFilesAndNewWindowsOpenNothing) {
  auto window = open();
  ASSERT_TRUE(window);
  commit_panel();
  for (const char* target : {"ombel-app://localhost/index.html", "file:///C:/windows/win.ini"}) {
    SCOPED_TRACE(target);
    const std::size_t refused = fake_.calls("navigation cancelled").size();
    ASSERT_TRUE(fake_.run({{"do", "navigate"}, {"uri", target}, {"user", true}}));
    EXPECT_EQ(fake_.calls("navigation cancelled").size(), refused + 1);
    EXPECT_EQ(events_->committed, kPanel);
  }
  ASSERT_TRUE(fake_.run({{"do", "navigate"}, {"uri", "https://app.ombel.ir/elsewhere"}}));
  EXPECT_EQ(events_->committed, "https://app.ombel.ir/elsewhere");
  EXPECT_EQ(events_->requests.back()["own"], false);

  ASSERT_TRUE(fake_.run({{"do", "new-window"}, {"uri", "https://app.ombel.ir/popup"}}));
  EXPECT_EQ(fake_.calls("new window answered").back()["handled"], true);
}

TEST_F(Win32EngineTest, LocalPagesAndTheLargeCallRouteGoThroughTheResourceHook) {
  auto window = open();
  ASSERT_TRUE(window);
  commit_panel();
  const auto filters = fake_.calls("AddWebResourceRequestedFilter");
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0]["uri"], std::string(local_origin) + "/*");

  auto answered = [&](const json& request) {
    const std::size_t before = fake_.calls("resource answered").size();
    EXPECT_TRUE(fake_.run(request));
    EXPECT_TRUE(FakeWebview2::wait_until(
        [&] { return fake_.calls("resource answered").size() > before; }));
    return fake_.calls("resource answered").back()["response"];
  };
  json page = answered({{"do", "resource"}, {"uri", "ombel-app://localhost/index.html"}});
  EXPECT_EQ(page["status"], 200);
  EXPECT_EQ(page["body"], "<p>local page</p>");
  EXPECT_NE(std::string(page["headers"]).find("Content-Type: text/html"), std::string::npos);
  EXPECT_EQ(answered({{"do", "resource"}, {"uri", "ombel-app://localhost/nothing.js"}})["status"], 404);
  EXPECT_EQ(answered({{"do", "resource"}, {"uri", "ombel-app://localhost/__shell__/probe"}})["status"], 204);

  // One large string: the header line in X-Shell-Call, the string as the body.
  const std::string big(70000, 'x');
  const std::string header = json{{"key", kKey}, {"cmd", "ombel_update_chunk"},
                                  {"args", json::object()},
                                  {"strings", json::array({json::array({"data", big.size()})})}}
                                 .dump();
  std::string field;
  for (unsigned char c : header) {
    static constexpr char hex[] = "0123456789ABCDEF";
    if (std::isalnum(c)) {
      field += static_cast<char>(c);
    } else {
      field += '%';
      field += hex[c >> 4];
      field += hex[c & 15];
    }
  }
  json answer = answered({{"do", "resource"}, {"uri", "ombel-app://localhost/__shell__/invoke"},
                          {"method", "POST"}, {"headers", {{"X-Shell-Call", field}}}, {"body", big}});
  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(json::parse(std::string(answer["body"])), (json{{"ok", {{"ran", "ombel_update_chunk"}}}}));
  ASSERT_EQ(events_->calls.size(), 1u);
  EXPECT_EQ(events_->calls[0]["args"]["data"], big);
  EXPECT_EQ(events_->calls[0]["page"], kPanel);
}

TEST_F(Win32EngineTest, DownloadsGoToTheDownloadsFolderUnderAFreeNameWithoutAQuestion) {
  auto window = open();
  ASSERT_TRUE(window);
  commit_panel();
  // Wine's own Downloads is a link to the Unix home's, which the program rightly refuses:
  // the user's Downloads is a folder of this test's for now (wine has no
  // SHSetKnownFolderPath; the known folder is read from the user's shell folders).
  const std::filesystem::path folder = fake_.root() / L"Downloads";
  std::filesystem::create_directories(folder);
  constexpr wchar_t kShellFolders[] =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  constexpr wchar_t kDownloads[] = L"{374DE290-123F-4565-9164-39C4925E467B}";
  std::wstring before(1024, L'\0');
  DWORD size = static_cast<DWORD>(before.size() * sizeof(wchar_t));
  const bool had = ::RegGetValueW(HKEY_CURRENT_USER, kShellFolders, kDownloads,
                                  RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                                  before.data(), &size) == ERROR_SUCCESS;
  before.resize(had ? size / sizeof(wchar_t) - 1 : 0);
  const std::wstring mine = folder.native();
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, kDownloads, REG_SZ, mine.c_str(),
                              static_cast<DWORD>((mine.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  struct Restore {
    bool had;
    std::wstring path;
    const wchar_t* key;
    const wchar_t* name;
    ~Restore() {
      if (had) {
        ::RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_EXPAND_SZ, path.c_str(),
                          static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
      } else {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, name);
      }
    }
  } restore{had, before, kShellFolders, kDownloads};
  const std::filesystem::path taken = folder / L"ombel-engine-test.txt";
  const std::filesystem::path numbered = folder / L"ombel-engine-test (1).txt";
  const std::filesystem::path lost = folder / L"ombel-engine-lost.txt";
  for (const auto& p : {taken, numbered, lost}) std::filesystem::remove(p);
  std::ofstream(taken) << "keep";

  auto download = [&](const std::string& suggested, const std::string& end) {
    EXPECT_TRUE(fake_.run({{"do", "download"}, {"uri", "https://app.ombel.ir/file"},
                           {"suggested", suggested}, {"end", end}}));
    return fake_.calls("download answered").back();
  };
  // A name that is taken gets the next free one; what the page suggests for a folder is
  // not taken from it.
  const json answered = download("..\\..\\ombel-engine-test.txt", "completed");
  EXPECT_EQ(answered["cancel"], false);
  EXPECT_EQ(answered["handled"], true);
  EXPECT_EQ(answered["path"], platform::win32::to_utf8(numbered.native()));
  std::string kept, saved;
  std::getline(std::ifstream(taken), kept);
  std::getline(std::ifstream(numbered), saved);
  EXPECT_EQ(kept, "keep");
  EXPECT_EQ(saved, "downloaded");

  // One that does not finish leaves no empty file behind.
  EXPECT_EQ(download("C:\\x\\ombel-engine-lost.txt", "interrupted")["path"],
            platform::win32::to_utf8(lost.native()));
  EXPECT_FALSE(std::filesystem::exists(lost));
  for (const auto& p : {taken, numbered, lost}) std::filesystem::remove(p);
}

TEST_F(Win32EngineTest, AnEndedRendererReloadsTheCommittedPageNoFasterThanEveryTenSeconds) {
  using clock = std::chrono::steady_clock;
  auto window = open();
  commit_panel();
  // The page went on to another address of its own; that is the page to bring back.
  const std::string next = "https://app.ombel.ir/app/timezone?city=tehran";
  ASSERT_TRUE(fake_.run({{"do", "navigate"}, {"uri", next}}));
  ASSERT_EQ(fake_.calls("Navigate").size(), 1u);

  // A frame's renderer, an unresponsive one, a helper: the document is still there.
  for (int kind : {2, 3, 4, 6}) ASSERT_TRUE(fake_.run({{"do", "process-failed"}, {"kind", kind}}));
  EXPECT_EQ(fake_.calls("Navigate").size(), 1u);

  const auto first = clock::now();
  ASSERT_TRUE(fake_.run({{"do", "process-failed"}, {"kind", 1}}));
  auto loads = fake_.calls("Navigate");
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[1]["uri"], next);
  // The reload is the program's own load, judged as such.
  ASSERT_TRUE(fake_.run({{"do", "complete"}, {"success", true}}));
  EXPECT_EQ(events_->requests.back()["url"], next);
  EXPECT_EQ(events_->requests.back()["own"], true);

  // It ends again at once, twice: one reload, once the interval since the last has passed.
  ASSERT_TRUE(fake_.run({{"do", "process-failed"}, {"kind", 1}}));
  ASSERT_TRUE(fake_.run({{"do", "process-failed"}, {"kind", 1}}));
  EXPECT_EQ(fake_.calls("Navigate").size(), 2u);
  ASSERT_TRUE(FakeWebview2::wait_until([&] { return fake_.calls("Navigate").size() > 2; },
                                       std::chrono::seconds(30)));
  const auto waited = clock::now() - first;
  EXPECT_GE(waited, std::chrono::milliseconds(9500));
  EXPECT_LE(waited, std::chrono::seconds(20));
  FakeWebview2::wait_until([] { return false; }, std::chrono::milliseconds(500));
  loads = fake_.calls("Navigate");
  ASSERT_EQ(loads.size(), 3u);
  EXPECT_EQ(loads[2]["uri"], next);
}

TEST_F(Win32EngineTest, AnEndedRendererUnderTheOfflinePageShowsThatPageAgain) {
  auto window = open();
  commit_panel();
  const std::string offline = "<p>The server cannot be reached (error 13)</p>";
  window->native().load_html(offline);
  ASSERT_TRUE(FakeWebview2::wait_until([&] { return !fake_.calls("NavigateToString").empty(); }));
  ASSERT_TRUE(FakeWebview2::wait_until([&] { return events_->commits.back() == "about:blank"; }));
  ASSERT_TRUE(fake_.run({{"do", "process-failed"}, {"kind", 1}}));
  ASSERT_TRUE(FakeWebview2::wait_until([&] { return fake_.calls("NavigateToString").size() > 1; }));
  EXPECT_EQ(fake_.calls("NavigateToString")[1]["html"], offline);
  EXPECT_EQ(fake_.calls("Navigate").size(), 1u);
}

TEST_F(Win32EngineTest, WindowOperationsActOnTheRealWindow) {
  auto window = open();
  ASSERT_TRUE(window);
  commit_panel();
  HWND hwnd = static_cast<HWND>(window->native_handle());
  ASSERT_TRUE(::IsWindow(hwnd));
  EXPECT_EQ(window->title(), "ساعتِ جهانی");

  ASSERT_TRUE(window->set_inner_size(500, 300));
  RECT client{};
  ::GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right - client.left, 500);
  EXPECT_EQ(client.bottom - client.top, 300);
  EXPECT_EQ(window->inner_size(), (LogicalSize{500, 300}));
  const auto bounds = fake_.calls("put_Bounds").back();
  EXPECT_EQ(bounds["right"], 500);
  EXPECT_EQ(bounds["bottom"], 300);

  ASSERT_TRUE(window->set_decorations(false));
  EXPECT_EQ(::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_EQ(window->is_decorated(), false);
  EXPECT_EQ(window->inner_size(), (LogicalSize{500, 300}));
  ASSERT_TRUE(window->set_decorations(true));
  EXPECT_EQ(window->is_decorated(), true);

  ASSERT_TRUE(window->maximize());
  EXPECT_EQ(window->is_maximized(), true);
  ASSERT_TRUE(window->unmaximize());
  EXPECT_EQ(window->is_maximized(), false);

  // Focus in and out reach the core (the sign-in focus check hangs on them).
  events_->focus.clear();
  ::SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
  ::SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(events_->focus, (std::vector<bool>{true, false}));

  // Sign-out's clear of every site's data, answered on the loop.
  std::optional<Status> cleared;
  window->clear_browsing_data([&](Status done) { cleared = done; });
  ASSERT_TRUE(FakeWebview2::wait_until([&] { return cleared.has_value(); }));
  EXPECT_TRUE(cleared->has_value());
  EXPECT_EQ(fake_.calls("ClearBrowsingDataAll").size(), 1u);

  ASSERT_TRUE(window->close());
  ASSERT_TRUE(FakeWebview2::wait_until([&] { return events_->closed; }));
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(fake_.calls("Close").size(), 1u);
  EXPECT_EQ(window->set_title("x").error(), window_closed_text);
}

// The program closes a window from inside a call, whose answer comes after the close was
// asked for: the answer still reaches the page, then the window closes.
TEST_F(Win32EngineTest, TheProgramsCloseWaitsForTheAnswerOwedToThePage) {
  auto window = open();
  ASSERT_TRUE(window);
  commit_panel();
  ASSERT_TRUE(message(kPanel, json{{"key", kKey}, {"cmd", "hold"}, {"args", json::object()}}, 21));
  ASSERT_EQ(events_->held.size(), 1u);
  ASSERT_TRUE(window->close());
  std::thread late([sink = std::move(events_->held[0])]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sink(Reply(nullptr));
  });
  const bool closed = FakeWebview2::wait_until([&] { return events_->closed; });
  late.join();
  ASSERT_TRUE(closed);
  ASSERT_FALSE(posted().empty());
  EXPECT_EQ(posted().back(), (json{{"id", 21}, {"reply", "null"}}));
  EXPECT_EQ(fake_.calls("Close").size(), 1u);
}

TEST_F(Win32EngineTest, AnAnswerNeverGivenHoldsTheCloseAboutASecondAtMost) {
  auto window = open();
  ASSERT_TRUE(window);
  commit_panel();
  ASSERT_TRUE(message(kPanel, json{{"key", kKey}, {"cmd", "hold"}, {"args", json::object()}}, 22));
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(window->close());
  ASSERT_TRUE(FakeWebview2::wait_until([&] { return events_->closed; }));
  const auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_GE(waited, std::chrono::milliseconds(800));
  EXPECT_LE(waited, std::chrono::seconds(5));
}

}  // namespace
