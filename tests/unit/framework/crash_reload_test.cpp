#include "framework/crash_reload.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

using std::chrono::milliseconds;

TEST(CrashReload, TheFirstReloadIsAtOnceAndLaterOnesKeepTenSecondsApart) {
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(crash_reload_wait(std::nullopt, now), milliseconds{0});
  EXPECT_EQ(crash_reload_wait(now, now), milliseconds{10000});
  EXPECT_EQ(crash_reload_wait(now - milliseconds{2500}, now), milliseconds{7500});
  EXPECT_EQ(crash_reload_wait(now - std::chrono::microseconds{2500500}, now), milliseconds{7500});
  EXPECT_EQ(crash_reload_wait(now - milliseconds{10000}, now), milliseconds{0});
  EXPECT_EQ(crash_reload_wait(now - milliseconds{60000}, now), milliseconds{0});
}

}  // namespace
}  // namespace framework
