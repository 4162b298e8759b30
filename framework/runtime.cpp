/*
 * Runs tasks and blocking jobs on two sets of detached threads that share one Pools object.
 * Submitters queue work under its mutex and wake a thread; the loops take work out under the mutex
 * and run it unlocked. shutdown sets the stop flag, empties both queues and reports cancellation
 * to the blocking jobs, without waiting for threads that are still busy.
 */
#include "framework/runtime.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace framework {

struct Runtime::Pools : std::enable_shared_from_this<Runtime::Pools> {
  Options options;

  std::mutex mutex;
  std::condition_variable tasks_ready;
  std::condition_variable blocking_ready;
  // Goes from false to true once, under the mutex; from then on neither queue takes anything.
  bool stopped = false;

  std::deque<Task> tasks;
  std::size_t workers = 0;

  std::deque<std::move_only_function<void(bool)>> blocking;
  std::size_t blocking_threads = 0;
  // Threads inside the wait of blocking_loop, including those already notified but not yet awake.
  std::size_t blocking_idle = 0;
};

namespace {

// Threads own the pools with the runtime, so a runtime may go away while one of
// its threads still finishes a job.
void worker_loop(std::shared_ptr<Runtime::Pools> pools) {
  std::unique_lock lock(pools->mutex);
  for (;;) {
    pools->tasks_ready.wait(lock, [&] { return pools->stopped || !pools->tasks.empty(); });
    // The stop flag comes before the queue, because shutdown wakes the workers with the queue
    // emptied and front() would then be invalid.
    if (pools->stopped) return;
    Task task = std::move(pools->tasks.front());
    pools->tasks.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // release what the task owned outside the lock
    lock.lock();
  }
}

void blocking_loop(std::shared_ptr<Runtime::Pools> pools) {
  std::unique_lock lock(pools->mutex);
  for (;;) {
    ++pools->blocking_idle;
    pools->blocking_ready.wait(lock, [&] { return pools->stopped || !pools->blocking.empty(); });
    --pools->blocking_idle;
    if (pools->stopped) return;
    auto job = std::move(pools->blocking.front());
    pools->blocking.pop_front();
    lock.unlock();
    job(true);
    // Frees the job's captures before the mutex is taken again; a destructor that submits work
    // would otherwise deadlock.
    job = nullptr;
    lock.lock();
  }
}

std::size_t default_workers() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown.
  return n == 0 ? 4 : n;
}

}  // namespace

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options) : pools_(std::make_shared<Pools>()) {
  if (options.workers == 0) options.workers = default_workers();
  // With a cap of 0 no blocking thread would ever start and queued jobs would wait until shutdown.
  if (options.max_blocking_threads == 0) options.max_blocking_threads = 1;
  pools_->options = options;
}

Runtime::~Runtime() { shutdown(); }

Runtime& Runtime::global() {
  // Never destroyed: its threads may still be busy while statics go away.
  static Runtime* const runtime = std::make_unique<Runtime>().release();
  return *runtime;
}

// Moves from task only on success. After false the caller still holds it: spawn destroys it,
// spawn_blocking runs it in place.
bool Runtime::try_spawn(Pools& pools, Task& task) {
  {
    std::lock_guard lock(pools.mutex);
    if (pools.stopped) return false;
    pools.tasks.push_back(std::move(task));
    // Workers start when the first task arrives, all at once.
    if (pools.workers == 0) {
      for (std::size_t i = 0; i < pools.options.workers; ++i) {
        std::thread(worker_loop, pools.shared_from_this()).detach();
      }
      pools.workers = pools.options.workers;
    }
  }
  pools.tasks_ready.notify_one();
  return true;
}

bool Runtime::spawn(Task task) {
  if (try_spawn(*pools_, task)) return true;
  task = nullptr;
  return false;
}

void Runtime::submit_blocking(std::move_only_function<void(bool)> job) {
  {
    std::unique_lock lock(pools_->mutex);
    if (pools_->stopped) {
      // The job runs its continuation, which may call back into the runtime, so the mutex must be
      // free.
      lock.unlock();
      job(false);
      return;
    }
    // Pushed before the test below, so the size includes this job. With 1 idle thread and 2 queued
    // jobs a thread is added; with 2 idle and 2 queued none is.
    pools_->blocking.push_back(std::move(job));
    // Grow when every thread is busy; beyond the cap the job waits its turn.
    if (pools_->blocking_idle < pools_->blocking.size() &&
        pools_->blocking_threads < pools_->options.max_blocking_threads) {
      ++pools_->blocking_threads;
      std::thread(blocking_loop, pools_).detach();
    }
  }
  pools_->blocking_ready.notify_one();
}

void Runtime::shutdown() {
  // Both queues are moved out here so that destructors and cancellations run on the calling thread
  // after the mutex is released.
  std::deque<Task> dropped;
  std::deque<std::move_only_function<void(bool)>> cancelled;
  {
    std::lock_guard lock(pools_->mutex);
    if (pools_->stopped) return;
    pools_->stopped = true;
    dropped.swap(pools_->tasks);
    cancelled.swap(pools_->blocking);
  }
  pools_->tasks_ready.notify_all();
  pools_->blocking_ready.notify_all();
  for (auto& job : cancelled) job(false);
  dropped.clear();
}

std::size_t Runtime::worker_threads() const {
  std::lock_guard lock(pools_->mutex);
  return pools_->workers;
}

std::size_t Runtime::blocking_threads() const {
  std::lock_guard lock(pools_->mutex);
  return pools_->blocking_threads;
}

}  // namespace framework
