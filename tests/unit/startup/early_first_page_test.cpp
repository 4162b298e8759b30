#include "src/main/early_first_page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace {

using framework::WindowUrl;
using ombel::EarlyFirstPage;
using ombel::FirstPageInputs;

FirstPageInputs inputs(std::string language) {
  return {.url = WindowUrl::local("index.html"), .boot_language = std::move(language)};
}

TEST(EarlyFirstPage, StartedWorkRunsBesideTheCallerAndTakeWaitsForIt) {
  std::latch release(1);
  std::thread::id ran_on;
  int runs = 0;
  EarlyFirstPage early([&] {
    ran_on = std::this_thread::get_id();
    ++runs;
    // Still blocked here when take() is called: take must wait, not run the work again.
    release.wait();
    return inputs("fa");
  });
  early.start();
  std::jthread releaser([&] { release.count_down(); });

  const FirstPageInputs got = early.take();
  EXPECT_EQ(got.boot_language, "fa");
  EXPECT_EQ(runs, 1);
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(EarlyFirstPage, WorkNeverStartedIsDoneByTake) {
  std::thread::id ran_on;
  int runs = 0;
  EarlyFirstPage early([&] {
    ran_on = std::this_thread::get_id();
    ++runs;
    return inputs("en");
  });
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(early.take().boot_language, "en");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(EarlyFirstPage, StartingTwiceRunsTheWorkOnce) {
  std::atomic<int> runs = 0;
  EarlyFirstPage early([&] {
    ++runs;
    return inputs("ar");
  });
  early.start();
  early.start();
  EXPECT_EQ(early.take().boot_language, "ar");
  EXPECT_EQ(runs, 1);
}

}  // namespace
