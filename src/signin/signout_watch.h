// Notices a sign-out everywhere made by any program of the platform and drops this program's
// own web sign-in: a watcher thread every 1.5 s and a check each time the main window gains
// focus.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "framework/window.h"

namespace signin {

inline constexpr std::chrono::nanoseconds signout_watch_period =
    std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000);

// On a sign-out stamp newer than LAST_SIGNED_OUT_AT: takes it over, logs, clears the main
// window's browsing data and sends it to the start address. Gives whether to keep watching:
// false once the window is gone or refuses the navigation.
bool check_signed_out_elsewhere(const framework::WindowHandle& main_window,
                                std::string_view start_url);

// The watcher thread's body: a check every period until one answers false.
void signed_out_watcher(framework::WindowHandle main_window, std::string start_url);

// The main window's focus handler: checks when the window gains focus.
void on_window_focus_signin_check(const framework::WindowHandle& main_window,
                                  std::string_view start_url, bool focused);

// Registers the focus handler on the main window, then starts the watcher thread (detached).
// The setup step calls this only with the switch on; a thread that cannot start is fatal.
void start_signout_watch(const framework::WindowHandle& main_window, std::string_view start_url);

}  // namespace signin
