#include "src/signin/signout_watch.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "shared-signin/src/signin_dir.h"
#include "shared-signin/src/signout_marker.h"
#include "src/signin/signin_log.h"
#include "src/signin/signin_switch.h"
#include "weburl/url.h"

namespace signin {
namespace {

// Whether the main window and its web view are still there. The framework keeps the committed
// address on this side, so reading it says nothing about the window; the title query is
// answered by the event loop and fails once the window is gone.
bool window_alive(const framework::WindowHandle& main_window) {
  return main_window && main_window->webview() && main_window->title().has_value();
}

}  // namespace

bool check_signed_out_elsewhere(const framework::WindowHandle& main_window,
                                std::string_view start_url) {
  const std::int64_t stamp = shared_signin::read_signed_out_at(shared_signin::signin_dir());
  if (stamp <= LAST_SIGNED_OUT_AT.load()) return window_alive(main_window);
  LAST_SIGNED_OUT_AT.exchange(stamp);
  signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
  (void)main_window->clear_all_browsing_data();
  auto start = weburl::parse(start_url);
  if (!start) return window_alive(main_window);
  return main_window->navigate(start->href()).has_value();
}

void signed_out_watcher(framework::WindowHandle main_window, std::string start_url) {
  do {
    std::this_thread::sleep_for(signout_watch_period);
  } while (check_signed_out_elsewhere(main_window, start_url));
}

void on_window_focus_signin_check(const framework::WindowHandle& main_window,
                                  std::string_view start_url, bool focused) {
  if (focused) (void)check_signed_out_elsewhere(main_window, start_url);
}

void start_signout_watch(const framework::WindowHandle& main_window, std::string_view start_url) {
  // The handler holds the window weakly: the window owns its handlers, and a strong hold
  // would keep it alive through its own handler list.
  (void)main_window->on_focus_changed([window = std::weak_ptr<framework::Window>(main_window),
                                       start = std::string(start_url)](bool focused) {
    if (auto held = window.lock()) on_window_focus_signin_check(held, start, focused);
  });
  try {
    std::thread(signed_out_watcher, main_window, std::string(start_url)).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", error.what());
    std::abort();
  }
}

}  // namespace signin
