// The main window's own page for a failed navigation: a notice, the error
// code and a retry of the start address every ten seconds.
#pragma once

#include <string>
#include <string_view>

#include "framework/native_webview.h"

namespace ombel::windows {

// What the offline hook keeps for the life of the main window's web view.
struct OfflinePageContext {
  std::string title{};
  std::string start_url{};
};

// The page template; {title} (twice), {error} and {retry} are filled in a
// single pass, so a filled-in value is never scanned again.
extern const std::string_view OFFLINE_PAGE_HTML;

// "&", "<", ">" and the double quote as entities, in that order.
std::string html_escape(std::string_view text);

// "کدِ خطا · error " + the status.
std::string offline_error_line(int web_error_status);

// The start address as a script string literal whose "<" are written \u003c,
// so that the value cannot close the script element it sits in.
std::string offline_retry_literal(std::string_view start_url);

// The filled page for one failed navigation.
std::string offline_page_html(const OfflinePageContext& context, int web_error_status);

// The navigation-completed handler: a failed navigation that was not merely
// replaced by a newer one gets the offline page on `sender`.
void show_offline_page(const OfflinePageContext& context, framework::NativeWebview& sender,
                       const framework::NavigationCompleted& event);

// Turns the engine's own error page off and judges every completed top-level
// navigation of the web view from now on. Runs on the event-loop thread.
void install_offline_page_hook(OfflinePageContext context, framework::NativeWebview& webview);

}  // namespace ombel::windows
