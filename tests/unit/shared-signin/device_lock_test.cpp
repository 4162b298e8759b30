#include "shared-signin/src/device_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace shared_signin {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class DeviceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("device-lock-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path lock_path() const { return dir_ / "device.lock"; }

  // Leaves a lock file dated `age_s` seconds back (negative: in the future).
  void plant_lock(int age_s) const {
    fs::create_directories(dir_);
    std::ofstream(lock_path()) << "1\n";
    set_age(lock_path(), age_s);
  }

  static void set_age(const fs::path& path, int age_s) {
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= age_s;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  static std::string content(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
};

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
  EXPECT_EQ(content(lock->path()), std::to_string(getpid()) + "\n");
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
  EXPECT_NE(lock.error().message.find("not a folder"), std::string::npos) << lock.error().message;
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
  EXPECT_EQ(content(lock_path()), std::to_string(getpid()) + "\n");
}

TEST_F(DeviceLockTest, StaleLockThatCannotBeDeletedEndsAsBusy) {
  // A non-empty directory in the lock's place: exclusive creation finds it, unlink fails.
  fs::create_directories(dir_ / "device.lock" / "inside");
  set_age(lock_path(), 60);
  auto lock = acquire_device_lock(dir_, milliseconds(200));
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().kind, LockError::Kind::Busy);
}

TEST_F(DeviceLockTest, HolderTakenOverAsStaleLeavesTheNextHoldersLock) {
  auto first = acquire_device_lock(dir_, milliseconds(0));
  ASSERT_TRUE(first.has_value());
  set_age(lock_path(), 25);  // the first holder overran 20 s
  auto second = acquire_device_lock(dir_, milliseconds(0));
  ASSERT_TRUE(second.has_value());
  release_device_lock(*first);
  EXPECT_TRUE(fs::exists(lock_path())) << "the late holder removed the next holder's lock";
  auto third = acquire_device_lock(dir_, milliseconds(0));
  EXPECT_FALSE(third.has_value());
  release_device_lock(*second);
  EXPECT_FALSE(fs::exists(lock_path()));
}

pid_t spawn(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int wait_exit_code(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(DeviceLockTest, CompetingProcessesNeverHoldItTogether) {
  fs::create_directories(dir_);
  const std::string witness = (dir_ / "witness").string();
  std::vector<pid_t> pids;
  for (int i = 0; i < 6; ++i) {
    pids.push_back(spawn({LOCK_CONTENDER, "hold", dir_.string(), "100", witness}));
  }
  for (pid_t pid : pids) EXPECT_EQ(wait_exit_code(pid), 0);
  EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(DeviceLockTest, CompetingTakeOversOfAbandonedLocksNeverMakeTwoHolders) {
  fs::create_directories(dir_);
  const std::string witness = (dir_ / "witness").string();
  std::vector<pid_t> pids;
  // Enough rounds that contenders regularly find the same abandoned file at once, which is
  // where a take-over can delete the lock that another contender has just created.
  for (int i = 0; i < 12; ++i) {
    pids.push_back(spawn({LOCK_CONTENDER, "hold", dir_.string(), "300", witness}));
  }
  const pid_t planter = spawn({LOCK_CONTENDER, "plant", dir_.string(), "2000"});
  for (pid_t pid : pids) EXPECT_EQ(wait_exit_code(pid), 0);
  std::ofstream(dir_ / "stop") << "";
  EXPECT_EQ(wait_exit_code(planter), 0);
}

}  // namespace
}  // namespace shared_signin
