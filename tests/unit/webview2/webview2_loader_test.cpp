// The loader found beside the program or not, a machine without the runtime, the
// environment's data folder, and the offline page hook on WebView2's own web view:
// all against the stand-in loader, in this process, under wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/win32/native_webview_win32.h"
#include "framework/win32/webview2_loader.h"
#include "src/main/windows/offline_page.h"
#include "tests/unit/webview2/fake_webview2_driver.h"

namespace {

using framework::win32::ComPtr;
using framework::win32::create_environment;
using framework::win32::Handler;
using framework::win32::load_webview2_loader;
using framework::win32::Webview2Native;
using namespace webview2;
using webview2_testing::FakeWebview2;
using webview2_testing::json;

std::string utf8(const std::filesystem::path& p) { return platform::win32::to_utf8(p.native()); }

class Com {
 public:
  Com() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~Com() { ::CoUninitialize(); }
};

TEST(Webview2Loader, AFolderWithoutTheLoaderSaysTheLoaderIsMissing) {
  FakeWebview2 fake("missing", /*with_loader=*/false);
  const auto loader = load_webview2_loader(fake.folder());
  ASSERT_FALSE(loader.has_value());
  EXPECT_EQ(loader.error(), "the WebView2 loader is missing: no WebView2Loader.dll beside the "
                            "program (" + utf8(fake.folder() / L"WebView2Loader.dll") + ")");
}

TEST(Webview2Loader, AMachineWithoutTheRuntimeSaysSo) {
  Com com;
  FakeWebview2 fake("no-runtime");
  FakeWebview2::set_env(L"OMBEL_FAKE_WEBVIEW2_NO_RUNTIME", L"1");
  const auto loader = load_webview2_loader(fake.folder());
  ASSERT_TRUE(loader.has_value()) << loader.error();
  const auto environment = create_environment(*loader, fake.root() / L"data");
  ::SetEnvironmentVariableW(L"OMBEL_FAKE_WEBVIEW2_NO_RUNTIME", nullptr);
  ASSERT_FALSE(environment.has_value());
  EXPECT_EQ(environment.error(), "no WebView2 runtime is installed");
}

TEST(Webview2Loader, TheEnvironmentGetsItsUserDataFolderUnchangedAndOurSchemeRegistered) {
  Com com;
  FakeWebview2 fake("environment");
  const auto loader = load_webview2_loader(fake.folder());
  ASSERT_TRUE(loader.has_value()) << loader.error();
  const auto data = fake.root() / webview2_testing::path_of("داده ها");
  const auto environment = create_environment(*loader, data);
  ASSERT_TRUE(environment.has_value()) << environment.error();
  const auto made = fake.calls("CreateCoreWebView2EnvironmentWithOptions");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]["user_data_folder"], utf8(data));
  EXPECT_EQ(made[0]["browser_folder"], nullptr);
  // As the runtime reads them, through the options' own interfaces: the program's scheme,
  // secure, with a host, open to its own pages and to the pages that post large calls.
  EXPECT_EQ(made[0]["options"],
            (json{{"scheme_registrations",
                   json::array({{{"scheme", "ombel-app"},
                                 {"treat_as_secure", true},
                                 {"has_authority_component", true},
                                 {"allowed_origins",
                                  {"ombel-app://localhost", "https://*", "http://*"}}}})}}));
}

TEST(Webview2Loader, TheOptionsHandOutFreshCopiesAndKeepWhatIsSetOnThem) {
  Com com;
  const auto options = framework::win32::make_environment_options();
  ASSERT_TRUE(options);
  auto options4 = options.as<ICoreWebView2EnvironmentOptions4>();
  ASSERT_TRUE(options4);
  // Each read is the caller's to free, and the list stays as it was.
  for (int round = 0; round < 2; ++round) {
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** list = nullptr;
    ASSERT_EQ(options4->GetCustomSchemeRegistrations(&count, &list), S_OK);
    ASSERT_EQ(count, 1u);
    LPWSTR name = nullptr;
    ASSERT_EQ(list[0]->get_SchemeName(&name), S_OK);
    EXPECT_EQ(framework::win32::take_string(name), "ombel-app");
    list[0]->Release();
    ::CoTaskMemFree(list);
  }
  // The ordinary options keep their defaults and what is put on them.
  LPWSTR language = nullptr;
  ASSERT_EQ(options->get_Language(&language), S_OK);
  EXPECT_EQ(framework::win32::take_string(language), "");
  ASSERT_EQ(options->put_Language(L"fa-IR"), S_OK);
  ASSERT_EQ(options->get_Language(&language), S_OK);
  EXPECT_EQ(framework::win32::take_string(language), "fa-IR");
  EXPECT_FALSE(options.as<ICoreWebView2Settings>());
  // Setting none clears the list.
  ASSERT_EQ(options4->SetCustomSchemeRegistrations(0, nullptr), S_OK);
  UINT32 count = 7;
  ICoreWebView2CustomSchemeRegistration** list = nullptr;
  ASSERT_EQ(options4->GetCustomSchemeRegistrations(&count, &list), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, nullptr);
}

// A top-level window with the fake's web view in it, as the engine makes them.
class NativeWebviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loader = load_webview2_loader(fake_.folder());
    ASSERT_TRUE(loader.has_value()) << loader.error();
    auto environment = create_environment(*loader, fake_.root() / L"data");
    ASSERT_TRUE(environment.has_value()) << environment.error();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"OmbelNativeWebviewTest";
    ::RegisterClassW(&window_class);
    window_ = ::CreateWindowExW(0, window_class.lpszClassName, L"test", WS_OVERLAPPEDWINDOW, 0, 0,
                                640, 480, nullptr, nullptr, window_class.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    bool made = false;
    auto done = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                        ICoreWebView2Controller*>::make([&](HRESULT hr, ICoreWebView2Controller* c) {
      made = true;
      if (SUCCEEDED(hr)) controller_ = ComPtr<ICoreWebView2Controller>::retain(c);
      return S_OK;
    });
    ASSERT_EQ((*environment)->CreateCoreWebView2Controller(window_, done.get()), S_OK);
    ASSERT_TRUE(FakeWebview2::wait_until([&] { return made; }));
    ASSERT_TRUE(controller_);
    ASSERT_EQ(controller_->get_CoreWebView2(webview_.put()), S_OK);
  }
  void TearDown() override {
    if (controller_) controller_->Close();
    if (window_) ::DestroyWindow(window_);
  }

  Com com_;
  FakeWebview2 fake_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  HWND window_ = nullptr;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
};

TEST_F(NativeWebviewTest, TheOfflineHookShowsItsPageForAFailureAndNothingForACancelOrSuccess) {
  Webview2Native native(webview_);
  const std::string start = "https://app.ombel.ir/app/timezone?a=1&b=\"</script>\\";
  ombel::windows::install_offline_page_hook({.title = "World <Clock> & \"co\"", .start_url = start},
                                            native);
  // The built-in error page goes off first, before the handler and any navigation.
  std::vector<std::string> order;
  for (const auto& c : fake_.calls()) {
    if (c.contains("view") && c["call"] != "CreateCoreWebView2Controller") {
      order.push_back(c["call"]);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"get_Settings", "put_IsBuiltInErrorPageEnabled",
                                             "add_NavigationCompleted"}));
  EXPECT_EQ(fake_.calls("put_IsBuiltInErrorPageEnabled").at(0)["value"], false);

  struct Case {
    bool success;
    int status;
    bool shows_page;
  };
  for (const Case& c : {Case{false, 13, true}, Case{false, 14, false}, Case{true, 0, false},
                        Case{false, 12, true}}) {
    SCOPED_TRACE(c.status);
    const std::size_t pages = fake_.calls("NavigateToString").size();
    ASSERT_TRUE(fake_.run({{"do", "complete"}, {"success", c.success}, {"status", c.status}}));
    // The offline page's own (successful) completion, when one was shown, has run too.
    ASSERT_TRUE(FakeWebview2::wait_until([&] {
      return !c.shows_page || fake_.calls("NavigateToString").size() > pages;
    }));
    const auto shown = fake_.calls("NavigateToString");
    ASSERT_EQ(shown.size(), pages + (c.shows_page ? 1 : 0));
    if (!c.shows_page) continue;
    const std::string html = shown.back()["html"];
    EXPECT_EQ(html, ombel::windows::offline_page_html({.title = "World <Clock> & \"co\"",
                                                       .start_url = start},
                                                      c.status));
    EXPECT_NE(html.find("error " + std::to_string(c.status) + "</small>"), std::string::npos);
    EXPECT_NE(html.find("World &lt;Clock&gt; &amp; &quot;co&quot;"), std::string::npos);
  }
  // Settling the shown page was no failure: one page per failure, no more.
  FakeWebview2::wait_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(fake_.calls("NavigateToString").size(), 2u);
}

}  // namespace
