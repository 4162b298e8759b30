// When a window whose web process ended loads its page again.
#pragma once

#include <chrono>
#include <optional>

namespace framework {

// As often as the offline page retries, and no more.
inline constexpr std::chrono::milliseconds crash_reload_interval{10000};

// How long to wait before the reload after an unexpected end of the web process, given when
// the last such reload ran: none for the first, then whatever is left of the interval.
std::chrono::milliseconds crash_reload_wait(
    std::optional<std::chrono::steady_clock::time_point> last_reload,
    std::chrono::steady_clock::time_point now);

}  // namespace framework
