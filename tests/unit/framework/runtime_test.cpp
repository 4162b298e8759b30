/*
 * Checks the two groups of threads in `Runtime`: workers that run spawned tasks, and a blocking
 * pool whose results go to a continuation. Nothing is started before it is needed, and the
 * blocking pool grows under load. Shutting down drops the work still queued; a blocking job's
 * continuation then gets an error in place of a result. The tests hold threads on promises or a
 * condition variable, so that the order of events is forced and not left to timing.
 */
#include "framework/runtime.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace framework {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, StartsThreadsOnlyWhenFirstUsed) {
  Runtime runtime(Runtime::Options{.workers = 2});
  EXPECT_EQ(runtime.worker_threads(), 0u);
  EXPECT_EQ(runtime.blocking_threads(), 0u);
  std::promise<void> ran;
  ASSERT_TRUE(runtime.spawn([&] { ran.set_value(); }));
  ran.get_future().wait();
  // One task is enough to start both configured workers, while the blocking pool stays empty.
  EXPECT_EQ(runtime.worker_threads(), 2u);
  EXPECT_EQ(runtime.blocking_threads(), 0u);
}

TEST(Runtime, BlockingPoolGrowsWhileEveryThreadIsBusy) {
  Runtime runtime(Runtime::Options{.workers = 1});
  constexpr int jobs = 4;
  // Every job waits until all of them run at once: only a pool that grows gets there.
  std::mutex mutex;
  std::condition_variable all_running;
  int running = 0;
  std::promise<void> done;
  std::atomic<int> finished = 0;
  std::atomic<int> met = 0;
  for (int i = 0; i < jobs; ++i) {
    runtime.spawn_blocking(
        [&] {
          std::unique_lock lock(mutex);
          ++running;
          all_running.notify_all();
          // The time limit keeps a pool that does not grow from hanging the test. With only three
          // threads the waiting jobs would time out and return false, and `met` would stay below
          // 4.
          return all_running.wait_for(lock, 10s, [&] { return running == jobs; });
        },
        [&](std::expected<bool, std::string> result) {
          // `met` has to be counted before `finished`: the continuation that brings `finished` to
          // 4 wakes the test, which then reads `met`.
          if (result.value_or(false)) ++met;
          if (++finished == jobs) done.set_value();
        });
  }
  ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(met.load(), jobs);
  EXPECT_GE(runtime.blocking_threads(), static_cast<std::size_t>(jobs));
}

TEST(Runtime, PooledContinuationRunsOnAWorkerWithoutHoldingOne) {
  Runtime runtime(Runtime::Options{.workers = 1});
  std::promise<void> release_work;
  // A shared future can be copied into the job, so the job waits on its own copy.
  auto released = release_work.get_future().share();
  std::promise<std::thread::id> continued_on;
  std::promise<std::thread::id> worker_id;

  runtime.spawn([&] {
    worker_id.set_value(std::this_thread::get_id());
    runtime.spawn_blocking([released] { released.wait(); },
                           [&](std::expected<void, std::string> result) {
                             EXPECT_TRUE(result.has_value());
                             continued_on.set_value(std::this_thread::get_id());
                           });
  });
  // The single worker is free while the blocking work waits: another task runs.
  std::promise<void> other;
  // With one worker, this task can finish only if the first one has returned without waiting for
  // its blocking work, which is not released until further down.
  runtime.spawn([&] { other.set_value(); });
  ASSERT_EQ(other.get_future().wait_for(10s), std::future_status::ready);

  release_work.set_value();
  auto continued = continued_on.get_future();
  ASSERT_EQ(continued.wait_for(10s), std::future_status::ready);
  // The blocking work ran on a pool thread, yet its continuation is back on the single worker.
  EXPECT_EQ(continued.get(), worker_id.get_future().get());
}

TEST(Runtime, WorkThatNeverRanReportsCancellation) {
  Runtime runtime(Runtime::Options{.workers = 1, .max_blocking_threads = 1});
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> first_started;
  runtime.spawn_blocking(
      [&, released] {
        first_started.set_value();
        released.wait();
      },
      [](std::expected<void, std::string>) {});
  // Waiting here makes sure that the only blocking thread is taken before the second job is
  // queued.
  first_started.get_future().wait();

  // Queued behind the busy single thread, then the runtime shuts down.
  std::promise<std::expected<int, std::string>> second;
  bool second_ran = false;
  runtime.spawn_blocking(
      [&] {
        second_ran = true;
        return 2;
      },
      [&](std::expected<int, std::string> result) { second.set_value(std::move(result)); });
  // Shutting down must come before the release, or the freed thread could still pick up the second
  // job. It also shows that `shutdown` returns while a running job is still blocked.
  runtime.shutdown();
  release.set_value();

  auto result = second.get_future().get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "task was cancelled");
  EXPECT_FALSE(second_ran);

  // After shut-down nothing is taken.
  EXPECT_FALSE(runtime.spawn([] {}));
  std::optional<std::string> late;
  runtime.spawn_blocking([] { return 3; },
                         [&](std::expected<int, std::string> r) { late = r.error(); });
  // `late` is read with no waiting, so the refused job's continuation has to run before
  // `spawn_blocking` returns.
  EXPECT_EQ(late, "task was cancelled");
}

TEST(Runtime, DroppedTaskReleasesWhatItOwns) {
  Runtime runtime(Runtime::Options{.workers = 1});
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> busy;
  runtime.spawn([&, released] {
    busy.set_value();
    released.wait();
  });
  busy.get_future().wait();
  auto owned = std::make_shared<int>(1);
  std::weak_ptr<int> watch = owned;
  // The pointer is moved into the task, which makes the queued task its only owner.
  runtime.spawn([owned = std::move(owned)] { FAIL() << "a queued task ran after shut-down"; });
  runtime.shutdown();
  // The worker is still blocked at this point, so the pointer can only have expired because
  // `shutdown` itself destroyed the queued task.
  EXPECT_TRUE(watch.expired());
  release.set_value();
}

TEST(Runtime, GlobalIsOneRuntime) { EXPECT_EQ(&Runtime::global(), &Runtime::global()); }

}  // namespace
}  // namespace framework
