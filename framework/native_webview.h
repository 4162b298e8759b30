// The engine-level view of a web view, for the offline page hook. Used only on
// the event-loop thread, inside `Webview::with_native`.
#pragma once

#include <functional>
#include <string_view>

namespace framework {

// Web error status numbers of a failed navigation, in the numbering the hook
// knows (the WebView2 one).
namespace web_error_status {
inline constexpr int unknown = 0;
inline constexpr int certificate_common_name_is_incorrect = 1;
inline constexpr int certificate_expired = 2;
inline constexpr int client_certificate_contains_errors = 3;
inline constexpr int certificate_revoked = 4;
inline constexpr int certificate_is_invalid = 5;
inline constexpr int timeout = 7;
inline constexpr int invalid_server_response = 8;
inline constexpr int connection_aborted = 9;
inline constexpr int connection_reset = 10;
inline constexpr int cannot_connect = 12;
inline constexpr int host_name_not_resolved = 13;
inline constexpr int operation_canceled = 14;
inline constexpr int redirect_failed = 15;
inline constexpr int valid_proxy_authentication_required = 18;
}  // namespace web_error_status

struct NavigationCompleted {
  bool is_success = false;
  int web_error_status = web_error_status::unknown;
};

class NativeWebview {
 public:
  virtual ~NativeWebview() = default;
  // Off: a failed navigation leaves the page as it was instead of the engine's
  // own error page.
  virtual void set_builtin_error_page_enabled(bool enabled) = 0;
  // Called on the event-loop thread after every top-level navigation ends,
  // for as long as the web view lives.
  virtual void add_navigation_completed(
      std::function<void(const NavigationCompleted&)> handler) = 0;
  // Shows `html` as a page of its own, on an address that no permission admits.
  virtual void load_html(std::string_view html) = 0;
};

}  // namespace framework
