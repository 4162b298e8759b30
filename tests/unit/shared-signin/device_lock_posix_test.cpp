// The device lock on Linux: a directory guard held by another process, planted links and
// folders of another account, undeletable stale entries, competing processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shared-signin/src/device_lock.h"
#include "tests/unit/shared-signin/device_lock_fixture.h"

namespace shared_signin {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::DeviceLockTest;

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
  // The first holder stalled past 20 s, renewal and all (a suspended process).
  set_age(lock_path(), 25);
  auto second = acquire_device_lock(dir_, milliseconds(0));
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(device_lock_still_held(*first));
  EXPECT_TRUE(device_lock_still_held(*second));
  release_device_lock(*first);
  EXPECT_TRUE(fs::exists(lock_path())) << "the late holder removed the next holder's lock";
  auto third = acquire_device_lock(dir_, milliseconds(0));
  EXPECT_FALSE(third.has_value());
  release_device_lock(*second);
  EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(DeviceLockTest, DirectoryGuardHeldElsewhereNeverOutlastsTheWait) {
  fs::create_directories(dir_);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t guard_holder = fork();
  if (guard_holder == 0) {
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    ::flock(fd, LOCK_EX);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  // A stale lock can only be taken over under the guard: busy once the wait is over.
  plant_lock(25);
  auto start = std::chrono::steady_clock::now();
  auto stale = acquire_device_lock(dir_, milliseconds(1000));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().kind, LockError::Kind::Busy);
  EXPECT_GE(took, milliseconds(1000));
  EXPECT_LE(took, milliseconds(2000));
  // A free lock needs no guard; its release waits for the guard at most the wait, then
  // removes the holder's own file all the same.
  fs::remove(lock_path());
  auto lock = acquire_device_lock(dir_, milliseconds(1000));
  ASSERT_TRUE(lock.has_value());
  start = std::chrono::steady_clock::now();
  release_device_lock(*lock);
  took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(1000));
  EXPECT_LE(took, milliseconds(2000));
  EXPECT_FALSE(fs::exists(lock_path()));
  ::kill(guard_holder, SIGKILL);
  ::waitpid(guard_holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(DeviceLockTest, PlantedLinkAsTheLockFileIsNeverFollowed) {
  fs::create_directories(dir_);
  const fs::path target = dir_ / "target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, lock_path());
  auto busy = acquire_device_lock(dir_, milliseconds(200));
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().kind, LockError::Kind::Busy);
  // Once abandoned, the link itself goes and a real lock file takes its place.
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 25;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, lock_path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  auto lock = acquire_device_lock(dir_, milliseconds(0));
  ASSERT_TRUE(lock.has_value());
  EXPECT_FALSE(fs::is_symlink(lock_path()));
  EXPECT_EQ(content(target), "keep");
}

TEST_F(DeviceLockTest, DirectoryThatIsNotTheUsersOwnIsAnIoError) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another account needs root to make";
  fs::create_directories(dir_ / "theirs");
  ASSERT_EQ(::chown((dir_ / "theirs").c_str(), 4242, 4242), 0);
  fs::create_directory_symlink(dir_ / "theirs", dir_ / "link");
  for (const char* name : {"theirs", "link"}) {
    auto lock = acquire_device_lock(dir_ / name, milliseconds(0));
    ASSERT_FALSE(lock.has_value()) << name;
    EXPECT_EQ(lock.error().kind, LockError::Kind::Io) << name;
    EXPECT_NE(lock.error().message.find("refused folder"), std::string::npos)
        << lock.error().message;
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "theirs"));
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
