// A thread of our own with a given stack and name, for work that must not depend on the
// platform's default stack size.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Runs `job` on a new thread with at least `stack_size` bytes of stack, named `name` (Linux keeps
// its first 15 bytes), and waits for it to end. Fails with the system error text when
// the thread cannot be started; `job` has then not run.
std::expected<void, std::string> run_on_own_thread(std::string_view name, std::size_t stack_size,
                                                   std::move_only_function<void()>& job);

}  // namespace platform
