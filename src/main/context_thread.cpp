#include "src/main/context_thread.h"

#include <optional>
#include <string>

#include "config/app_context.h"
#include "platform/thread.h"
#include "src/main/fatal.h"

namespace ombel {

framework::AppContext context_thread_body(framework::AssetTable assets) {
  return build_app_context(std::move(assets));
}

void run_on_context_thread(std::move_only_function<void()> job) {
  auto ran = platform::run_on_own_thread(context_thread_name, context_thread_stack_size, job);
  if (!ran) fatal("unable to create thread with 8MiB stack: " + ran.error());
}

framework::AppContext build_context_on_own_thread(framework::AssetTable assets) {
  std::optional<framework::AppContext> context;
  run_on_context_thread([&] { context.emplace(context_thread_body(std::move(assets))); });
  // A fault inside the builder has already ended the process.
  return std::move(*context);
}

}  // namespace ombel
