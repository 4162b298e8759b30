// Sixteen processes take and release the device lock over and over while some are killed at
// random, holders among them. A killed holder's lock file stays behind until it turns stale
// (20 s), so only a few kills keep the run under a minute.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kHolders = 16;
constexpr int kRounds = 40;
constexpr int kAbandonedLocks = 2;   // each stops everybody for the stale age
constexpr int kHolderKillTries = 5;  // a holder may leave between the look and the kill
constexpr int kWaiterKills = 2;

pid_t start_holder(const std::filesystem::path& dir, const std::filesystem::path& witness) {
  const std::string rounds = std::to_string(kRounds);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(LOCK_HOLDER, LOCK_HOLDER, dir.c_str(), rounds.c_str(), witness.c_str(), nullptr);
    ::_exit(127);
  }
  return pid;
}

// The pid written in the lock file, or 0 while there is none (yet).
pid_t lock_owner(const std::filesystem::path& lock_file) {
  std::ifstream in(lock_file);
  long pid = 0;
  return in >> pid ? static_cast<pid_t>(pid) : 0;
}

class DeviceLockStress : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "lock-stress-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::filesystem::path root_;
};

TEST_F(DeviceLockStress, KilledHoldersNeverLetTwoHoldAtOnce) {
  const auto dir = root_ / "signin";
  const auto lock_file = dir / "device.lock";
  const auto witness = root_ / "witness";
  std::map<pid_t, bool> running;  // pid -> killed by us
  for (int i = 0; i < kHolders; ++i) {
    const pid_t pid = start_holder(dir, witness);
    ASSERT_GT(pid, 0);
    running[pid] = false;
  }

  std::minstd_rand random(std::random_device{}());
  int holder_kills = 0, waiter_kills = 0, abandoned = 0;
  std::map<pid_t, int> results;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(110);
  auto next_kill = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (results.size() < running.size() && std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    for (pid_t done; (done = ::waitpid(-1, &status, WNOHANG)) > 0;) results[done] = status;

    const auto now = std::chrono::steady_clock::now();
    // Enough stay alive to need the lock again after a kill.
    if (now >= next_kill && results.size() + 4 < running.size()) {
      if (abandoned < kAbandonedLocks && holder_kills < kHolderKillTries) {
        // The one inside right now: its lock file names it.
        const pid_t owner = lock_owner(lock_file);
        if (running.contains(owner) && !results.contains(owner) && !running[owner]) {
          ::kill(owner, SIGKILL);
          running[owner] = true;
          ++holder_kills;
          // Still its file after its death: it died holding the lock.
          ::waitpid(owner, &status, 0);
          results[owner] = status;
          if (lock_owner(lock_file) == owner) ++abandoned;
          next_kill = now + std::chrono::milliseconds(300 + random() % 700);
        }
      } else if (waiter_kills < kWaiterKills) {
        auto it = running.begin();
        std::advance(it, random() % running.size());
        if (!results.contains(it->first) && !it->second && it->first != lock_owner(lock_file)) {
          ::kill(it->first, SIGKILL);
          it->second = true;
          ++waiter_kills;
          next_kill = now + std::chrono::milliseconds(100 + random() % 300);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }

  for (const auto& [pid, killed] : running) {
    if (!results.contains(pid)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "holder " << pid << " still running at the end";
      continue;
    }
    const int status = results[pid];
    if (killed) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << pid;
    } else {
      // 2: the witness saw a second holder; 3: no lock within the wait.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "holder " << pid << " ended with status " << status;
    }
  }
  // A survivor finishing its rounds after a holder died inside took an abandoned lock over.
  EXPECT_GE(abandoned, 1) << "no kill hit a process inside the lock";
  EXPECT_FALSE(std::filesystem::exists(lock_file));
}

}  // namespace
