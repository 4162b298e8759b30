// The engine-level web view (framework/native_webview.h) over WebView2's own
// ICoreWebView2: what the offline page hook is handed on Windows.
#pragma once

#include "framework/native_webview.h"
#include "framework/win32/com.h"
#include "framework/win32/webview2.h"

namespace framework::win32 {

class Webview2Native final : public NativeWebview {
 public:
  explicit Webview2Native(ComPtr<webview2::ICoreWebView2> webview)
      : webview_(std::move(webview)) {}

  // The web view's settings, put_IsBuiltInErrorPageEnabled; a failure of either
  // leaves the engine's page as it was.
  void set_builtin_error_page_enabled(bool enabled) override;
  // A NavigationCompleted handler that stays for the web view's life; a flag or
  // status that cannot be read counts as false or 0.
  void add_navigation_completed(
      std::function<void(const NavigationCompleted&)> handler) override;
  // NavigateToString; a failure leaves what the web view shows.
  void load_html(std::string_view html) override;

 private:
  ComPtr<webview2::ICoreWebView2> webview_;
};

}  // namespace framework::win32
