#include "framework/loop.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "framework/engine.h"

namespace framework {
namespace {

struct Awaited {
  std::mutex mutex;
  std::condition_variable done;
  bool ran = false;
  bool dropped = false;
};

// Marks the work dropped when the loop destroys it without running it.
struct DropGuard {
  std::shared_ptr<Awaited> state;
  explicit DropGuard(std::shared_ptr<Awaited> s) : state(std::move(s)) {}
  DropGuard(DropGuard&&) noexcept = default;
  ~DropGuard() {
    if (!state) return;
    {
      std::lock_guard lock(state->mutex);
      if (!state->ran) state->dropped = true;
    }
    state->done.notify_all();
  }
};

}  // namespace

bool run_on_loop_and_wait(Engine& engine, const std::function<void()>& work) {
  if (engine.on_loop_thread()) {
    work();
    return true;
  }
  auto state = std::make_shared<Awaited>();
  // `work` outlives the posted task: this call waits until the task ran or was dropped.
  const bool posted = engine.post([&work, guard = DropGuard(state)] {
    work();
    std::lock_guard lock(guard.state->mutex);
    guard.state->ran = true;
  });
  if (!posted) return false;
  std::unique_lock lock(state->mutex);
  state->done.wait(lock, [&] { return state->ran || state->dropped; });
  return state->ran;
}

}  // namespace framework
