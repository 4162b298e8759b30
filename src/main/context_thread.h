// The application context is built on a thread of its own with a fixed, large
// stack: the generated builder resolves the whole capability in one go and must
// not depend on the platform's default stack size.
#pragma once

#include <cstddef>
#include <functional>

#include "framework/context.h"

namespace ombel {

inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;
inline constexpr const char* context_thread_name = "ombel-context";

// Body of the context thread: builds the context from the asset table.
framework::AppContext context_thread_body(framework::AssetTable assets);

// Runs `job` on the named 8 MiB thread and waits for it to end. A thread that
// cannot be started is fatal.
void run_on_context_thread(std::move_only_function<void()> job);

// `context_thread_body` on that thread.
framework::AppContext build_context_on_own_thread(framework::AssetTable assets);

}  // namespace ombel
