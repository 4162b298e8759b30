// Work handed to the engine's event loop and waited for.
#pragma once

#include <functional>
#include <string_view>

namespace framework {

class Engine;

inline constexpr std::string_view loop_not_running_text = "the event loop is not running";

// Runs `work` on the event-loop thread: at once when called there, otherwise posted and
// awaited. False when the loop did not run it (it has ended, or ends meanwhile).
bool run_on_loop_and_wait(Engine& engine, const std::function<void()>& work);

}  // namespace framework
