#include "framework/gtk/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace framework::gtk {
namespace {

// Turns the default main context until `done` or about ten seconds passed.
void iterate_until(const std::function<bool()>& done) {
  for (int i = 0; i < 10000 && !done(); ++i) {
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(MainThread, WorkFromOtherThreadsRunsOnTheOwningThread) {
  auto main = std::make_shared<MainThread>();
  const auto owner = std::this_thread::get_id();
  std::atomic<bool> finished = false;
  std::thread::id ran_on;
  std::thread worker([&] {
    auto result = main->call([&] {
      ran_on = std::this_thread::get_id();
      return 42;
    });
    EXPECT_EQ(result.value(), 42);
    finished = true;
  });
  iterate_until([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(ran_on, owner);
}

TEST(MainThread, PostedWorkWaitsForTheLoopEvenFromTheOwningThread) {
  auto main = std::make_shared<MainThread>();
  bool ran = false;
  ASSERT_TRUE(main->post([&] { ran = true; }));
  // Posting never runs the work inline, also not on the owning thread.
  EXPECT_FALSE(ran);
  std::thread::id other_ran_on;
  std::thread([&] { main->post([&] { other_ran_on = std::this_thread::get_id(); }); }).join();
  EXPECT_FALSE(ran);
  iterate_until([&] { return ran && other_ran_on != std::thread::id(); });
  EXPECT_TRUE(ran);
  EXPECT_EQ(other_ran_on, std::this_thread::get_id());
  // On the owning thread a call runs at once.
  EXPECT_EQ(main->call([] { return 7; }).value(), 7);
}

TEST(MainThread, AfterCloseWorkIsRefusedAndWaitersAreReleased) {
  auto main = std::make_shared<MainThread>();
  std::promise<std::expected<int, std::string>> waited;
  std::thread worker([&] { waited.set_value(main->call([] { return 1; })); });
  // The call is queued (or about to be); ending the loop releases it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  main->close();
  worker.join();
  auto result = waited.get_future().get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the event loop is not running");
  EXPECT_FALSE(main->post([] {}));
  // Drain what the closed queue left scheduled.
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace
}  // namespace framework::gtk
