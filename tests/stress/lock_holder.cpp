// One of the device-lock stress test's processes.
//   lock_holder DIR ROUNDS WITNESS: takes the lock ROUNDS times and holds it for a moment each
//   time. While holding it, it holds an exclusive flock on WITNESS without waiting: failing to
//   get it means another process is holding the device lock too (exit 2). The kernel drops a
//   killed holder's flock with the process, so a holder killed mid-round leaves no false alarm,
//   only its lock file, which the others take over once it turns stale.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "shared-signin/src/device_lock.h"

namespace {

// Longer than a stale lock takes to be taken over, so a wait ends only on a real fault.
constexpr auto kGiveUp = std::chrono::seconds(90);

int hold(const char* dir, int rounds, const char* witness) {
  std::minstd_rand random(static_cast<unsigned>(::getpid()));
  for (int i = 0; i < rounds; ++i) {
    const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
    auto lock = shared_signin::acquire_device_lock(dir, std::chrono::seconds(30));
    while (!lock && lock.error().kind == shared_signin::LockError::Kind::Busy &&
           std::chrono::steady_clock::now() < give_up) {
      lock = shared_signin::acquire_device_lock(dir, std::chrono::seconds(30));
    }
    if (!lock) {
      std::fprintf(stderr, "holder %d: no lock: %s\n", ::getpid(), lock.error().message.c_str());
      return 3;
    }
    const int fd = ::open(witness, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      std::fprintf(stderr, "holder %d: another holder is inside (errno %d)\n", ::getpid(), errno);
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300 + random() % 2500));
    ::close(fd);
    shared_signin::release_device_lock(*lock);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4) return hold(argv[1], std::atoi(argv[2]), argv[3]);
  std::fputs("usage: lock_holder DIR ROUNDS WITNESS\n", stderr);
  return 64;
}
