#include "framework/crash_reload.h"

namespace framework {

std::chrono::milliseconds crash_reload_wait(
    std::optional<std::chrono::steady_clock::time_point> last_reload,
    std::chrono::steady_clock::time_point now) {
  if (!last_reload) return std::chrono::milliseconds{0};
  const auto due = *last_reload + crash_reload_interval;
  if (due <= now) return std::chrono::milliseconds{0};
  // Rounded up, so the wait never ends before the interval has passed.
  return std::chrono::ceil<std::chrono::milliseconds>(due - now);
}

}  // namespace framework
