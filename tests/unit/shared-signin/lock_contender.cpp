// A separate process for the device-lock suite.
//   lock_contender hold DIR ROUNDS WITNESS: takes the lock ROUNDS times; while holding it
//     creates WITNESS exclusively, so a second holder at the same moment is caught (exit 2).
//     Each round retries zero-wait acquisitions back to back, so the contenders meet in the
//     lock's narrow windows far more often than callers that sleep between attempts.
//   lock_contender plant DIR COUNT: leaves up to COUNT abandoned lock files behind, each dated
//     25 s back, as a holder that died would; stops early once DIR/stop exists.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "shared-signin/src/device_lock.h"

namespace {

int hold(const char* dir, int rounds, const char* witness) {
  for (int i = 0; i < rounds; ++i) {
    auto lock = shared_signin::acquire_device_lock(dir, std::chrono::milliseconds(0));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!lock && lock.error().kind == shared_signin::LockError::Kind::Busy &&
           std::chrono::steady_clock::now() < give_up) {
      lock = shared_signin::acquire_device_lock(dir, std::chrono::milliseconds(0));
    }
    if (!lock) {
      std::fprintf(stderr, "contender %d: no lock: %s\n", getpid(), lock.error().message.c_str());
      return 3;
    }
    const int fd = ::open(witness, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::fprintf(stderr, "contender %d: another holder is inside (errno %d)\n", getpid(), errno);
      return 2;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::microseconds(500 + (i % 3) * 700));
    ::unlink(witness);
    shared_signin::release_device_lock(*lock);
  }
  return 0;
}

int plant(const char* dir, int count) {
  const std::string path = std::string(dir) + "/device.lock";
  const std::string stop = std::string(dir) + "/stop";
  for (int planted = 0; planted < count && ::access(stop.c_str(), F_OK) != 0;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      continue;
    }
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 25;
    times[1] = times[0];
    ::futimens(fd, times);
    ::close(fd);
    ++planted;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold" && argc == 5) return hold(argv[2], std::atoi(argv[3]), argv[4]);
  if (mode == "plant" && argc == 4) return plant(argv[2], std::atoi(argv[3]));
  std::fputs("usage: lock_contender hold DIR ROUNDS WITNESS | plant DIR COUNT\n", stderr);
  return 64;
}
