// The device lock's rules on every system: creation, busy waits, stale take-over, renewal.
#include "shared-signin/src/device_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/system.h"
#include "tests/unit/shared-signin/device_lock_fixture.h"

namespace shared_signin {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::DeviceLockTest;

TEST(LockIsStale, CountsAgeIn100NanosecondSteps) {
  constexpr std::int64_t t = 1'700'000'000'000'000'000;
  constexpr std::int64_t s = 1'000'000'000;
  EXPECT_FALSE(lock_is_stale(t, t));
  EXPECT_FALSE(lock_is_stale(t, t + 10 * s));
  EXPECT_FALSE(lock_is_stale(t, t + 20 * s));       // exactly 20 s
  EXPECT_FALSE(lock_is_stale(t, t + 20 * s + 99));  // still 20 s in 100 ns steps
  EXPECT_TRUE(lock_is_stale(t, t + 20 * s + 100));
  EXPECT_TRUE(lock_is_stale(t, t + 25 * s));
  EXPECT_FALSE(lock_is_stale(t + 3600 * s, t));  // written in the future
}

TEST_F(DeviceLockTest, CreatesTheDirectoryAndWritesThePid) {
  auto lock = acquire_device_lock(dir_ / "nested" / "deeper", milliseconds(0));
  ASSERT_TRUE(lock.has_value());
  EXPECT_TRUE(lock->armed());
  EXPECT_EQ(lock->path(), dir_ / "nested" / "deeper" / "device.lock");
  EXPECT_EQ(content(lock->path()), std::to_string(platform::current_process_id()) + "\n");
  release_device_lock(*lock);
  EXPECT_FALSE(lock->armed());
  EXPECT_FALSE(fs::exists(lock->path()));
  release_device_lock(*lock);  // a second release does nothing
}

TEST_F(DeviceLockTest, DroppingTheGuardReleases) {
  {
    auto lock = acquire_device_lock(dir_, milliseconds(0));
    ASSERT_TRUE(lock.has_value());
    EXPECT_TRUE(fs::exists(lock_path()));
  }
  EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(DeviceLockTest, DirectoryThatCannotBeCreatedIsAnIoError) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  auto lock = acquire_device_lock(dir_ / "file" / "sub", milliseconds(0));
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().kind, LockError::Kind::Io);
  EXPECT_FALSE(lock.error().message.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "file" / "sub"));
}

TEST_F(DeviceLockTest, HeldLockIsBusyAfterTheWaitAndKeepsItsFile) {
  struct Case {
    const char* name;
    int age_s;
  } cases[] = {{"fresh", 0}, {"ten seconds old", 10}, {"dated in the future", -3600}};
  for (const auto& c : cases) {
    plant_lock(c.age_s);
    for (auto wait : {milliseconds(0), milliseconds(300)}) {
      auto lock = acquire_device_lock(dir_, wait);
      ASSERT_FALSE(lock.has_value()) << c.name;
      EXPECT_EQ(lock.error().kind, LockError::Kind::Busy) << c.name;
      EXPECT_TRUE(fs::exists(lock_path())) << c.name;
    }
    fs::remove(lock_path());
  }
}

TEST_F(DeviceLockTest, StaleLockIsTakenAtOnce) {
  plant_lock(25);
  // With no wait at all, only the take-over without a retry delay can succeed.
  auto lock = acquire_device_lock(dir_, milliseconds(0));
  ASSERT_TRUE(lock.has_value());
  EXPECT_EQ(content(lock_path()), std::to_string(platform::current_process_id()) + "\n");
}

TEST_F(DeviceLockTest, BusyWaitEndsNearItsDeadline) {
  plant_lock(0);
  const auto start = std::chrono::steady_clock::now();
  auto lock = acquire_device_lock(dir_, milliseconds(3000));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
  EXPECT_GE(took, milliseconds(3000));
  EXPECT_LE(took, milliseconds(4000));
}

TEST_F(DeviceLockTest, LockFileTouchedByAnotherProgramIsStillReleased) {
  auto lock = acquire_device_lock(dir_, milliseconds(0));
  ASSERT_TRUE(lock.has_value());
  set_age(lock_path(), 5);
  EXPECT_TRUE(device_lock_still_held(*lock));
  release_device_lock(*lock);
  EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(DeviceLockTest, HolderRenewsItsLockFileSoPeersNeverTakeItForStale) {
  auto lock = acquire_device_lock(dir_, milliseconds(0));
  ASSERT_TRUE(lock.has_value());
  // As if it had been held for 19 s: without renewal a peer would take it a second later.
  set_age(lock_path(), 19);
  std::this_thread::sleep_for(kLockRenewInterval + std::chrono::seconds(2));
  auto peer = acquire_device_lock(dir_, milliseconds(0));
  ASSERT_FALSE(peer.has_value());
  EXPECT_EQ(peer.error().kind, LockError::Kind::Busy);
  EXPECT_TRUE(device_lock_still_held(*lock));
  const auto entry = platform::entry_info(lock_path());
  ASSERT_TRUE(entry);
  EXPECT_LT(platform::unix_time_ms() - entry->modified_unix_ns / 1'000'000, 10'000);
}

}  // namespace
}  // namespace shared_signin
