// The async runtime: a worker pool for tasks and a blocking pool for work that
// waits (child processes, the credential store, HTTP). Both start their threads
// when first used.
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace framework {

// What a task or blocking work reports when it never ran because the
// runtime was shut down first.
inline constexpr std::string_view task_cancelled_text = "task was cancelled";

using Task = std::move_only_function<void()>;

class Runtime {
 public:
  struct Options {
    std::size_t workers = 0;  // 0: one per hardware thread
    std::size_t max_blocking_threads = 512;
  };

  Runtime();
  explicit Runtime(Options options);
  ~Runtime();  // shuts down; threads still busy finish their current job and end
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The process-wide runtime, created on first use.
  static Runtime& global();

  // Runs `task` on a worker. A task queued when the runtime shuts down is
  // destroyed without running (whatever it owns is released). False when the
  // runtime is already shut down; the task is then destroyed at once.
  bool spawn(Task task);

  // Runs `work` on the blocking pool (which grows when every thread is busy) and
  // then `then(result)` on a worker, so no worker waits meanwhile. When the work
  // never runs, `then` gets `task_cancelled_text`.
  template <class Work, class Then>
  requires std::invocable<Work&>
  void spawn_blocking(Work work, Then then);

  // Stops both pools: queued tasks are dropped, queued blocking work is
  // cancelled (its continuation hears so), later submissions are refused.
  void shutdown();

  std::size_t worker_threads() const;
  std::size_t blocking_threads() const;

  struct Pools;

 private:
  // `job(true)` runs the work, `job(false)` reports its cancellation.
  void submit_blocking(std::move_only_function<void(bool)> job);
  // Spawns `task` on a worker when the pool takes it; otherwise leaves it to
  // the caller (used where the caller must still run it).
  static bool try_spawn(Pools& pools, Task& task);

  std::shared_ptr<Pools> pools_;
};

template <class Work, class Then>
requires std::invocable<Work&>
void Runtime::spawn_blocking(Work work, Then then) {
  using T = std::invoke_result_t<Work&>;
  using Result = std::expected<T, std::string>;
  submit_blocking(
      [pools = pools_, work = std::move(work), then = std::move(then)](bool run) mutable {
        if (!run) {
          then(Result(std::unexpect, std::string(task_cancelled_text)));
          return;
        }
        Result result = [&] {
          if constexpr (std::is_void_v<T>) {
            work();
            return Result();
          } else {
            return Result(work());
          }
        }();
        Task continuation = [then = std::move(then), result = std::move(result)]() mutable {
          then(std::move(result));
        };
        // With the workers gone the continuation still runs, here.
        if (!try_spawn(*pools, continuation)) continuation();
      });
}

}  // namespace framework
