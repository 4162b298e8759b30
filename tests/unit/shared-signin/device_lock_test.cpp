#include "shared-signin/src/device_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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
  struct stat st {};
  ASSERT_EQ(::stat(lock_path().c_str(), &st), 0);
  EXPECT_LT(::time(nullptr) - st.st_mtim.tv_sec, 10);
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
