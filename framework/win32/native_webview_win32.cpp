#include "framework/win32/native_webview_win32.h"

#include <string>
#include <utility>

namespace framework::win32 {

using namespace webview2;

void Webview2Native::set_builtin_error_page_enabled(bool enabled) {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(webview_->get_Settings(settings.put())) || !settings) return;
  (void)settings->put_IsBuiltInErrorPageEnabled(enabled ? TRUE : FALSE);
}

void Webview2Native::add_navigation_completed(
    std::function<void(const NavigationCompleted&)> handler) {
  auto completed = Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                           ICoreWebView2NavigationCompletedEventArgs*>::
      make([handler = std::move(handler)](ICoreWebView2* sender,
                                          ICoreWebView2NavigationCompletedEventArgs* args) {
        if (!sender || !args) return S_OK;
        BOOL success = FALSE;
        if (FAILED(args->get_IsSuccess(&success))) success = FALSE;
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        if (FAILED(args->get_WebErrorStatus(&status))) status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        handler({.is_success = success != FALSE, .web_error_status = static_cast<int>(status)});
        return S_OK;
      });
  // The token is not kept: the handler stays as long as the web view.
  EventRegistrationToken token{};
  (void)webview_->add_NavigationCompleted(completed.get(), &token);
}

void Webview2Native::load_html(std::string_view html) {
  const auto wide = platform::win32::to_utf16(html);
  if (!wide) return;
  (void)webview_->NavigateToString(wide->c_str());
}

}  // namespace framework::win32
