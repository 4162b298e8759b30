#include "shared-signin/src/device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>
#include <thread>

namespace shared_signin {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRetryDelay = std::chrono::milliseconds(40);
constexpr std::int64_t kStaleAge100ns = 200'000'000;  // 20 s

std::string os_error_text(int err) {
  return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

std::int64_t to_ns(const timespec& ts) {
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t system_now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return to_ns(ts);
}

DeviceLock::FileIdentity identity_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, to_ns(st.st_mtim)};
}

// Holds flock() on the sign-in directory. Only the deletions of the lock file run under it
// (stale take-over and release), so between looking at the file and unlinking it nobody else
// can replace it: a file seen under the guard is the file that gets deleted. Creation needs no
// guard, it is atomic on its own.
class DirectoryGuard {
 public:
  explicit DirectoryGuard(const std::filesystem::path& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  DirectoryGuard(const DirectoryGuard&) = delete;
  DirectoryGuard& operator=(const DirectoryGuard&) = delete;
  ~DirectoryGuard() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the flock
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

enum class Created { Yes, Exists, Failed };

struct CreateResult {
  Created outcome;
  DeviceLock::FileIdentity identity;
  int error = 0;
};

CreateResult create_lock_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    return {err == EEXIST ? Created::Exists : Created::Failed, {}, err};
  }
  // The content is informative only; a failed write does not matter.
  const std::string pid = std::to_string(::getpid()) + "\n";
  [[maybe_unused]] auto written = ::write(fd, pid.data(), pid.size());
  // Taken after the write, which sets the time the file keeps.
  struct stat st {};
  DeviceLock::FileIdentity identity;
  if (::fstat(fd, &st) == 0) identity = identity_of(st);
  ::close(fd);
  return {Created::Yes, identity, 0};
}

bool stale_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && lock_is_stale(to_ns(st.st_mtim), system_now_ns());
}

// Deletes the lock file if it is (still) stale; false when there was nothing stale to delete or
// the deletion failed, so the caller goes on to its wait test.
bool remove_stale_lock(const std::filesystem::path& dir, const std::filesystem::path& path) {
  DirectoryGuard guard(dir);
  if (!guard.held()) return false;
  return stale_at(path) && ::unlink(path.c_str()) == 0;
}

}  // namespace

DeviceLock::DeviceLock(std::filesystem::path path, FileIdentity identity)
    : path_(std::move(path)), armed_(true), identity_(identity) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)), armed_(other.armed_), identity_(other.identity_) {
  other.armed_ = false;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release_device_lock(*this);
    path_ = std::move(other.path_);
    armed_ = other.armed_;
    identity_ = other.identity_;
    other.armed_ = false;
  }
  return *this;
}

DeviceLock::~DeviceLock() { release_device_lock(*this); }

bool lock_is_stale(std::int64_t mtime_ns, std::int64_t now_ns) {
  if (now_ns < mtime_ns) return false;
  return (now_ns - mtime_ns) / 100 > kStaleAge100ns;
}

std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                         std::chrono::milliseconds wait) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(LockError{LockError::Kind::Io, os_error_text(ec.value())});
  auto path = dir / kDeviceLockName;
  const auto start = Clock::now();
  for (;;) {
    auto created = create_lock_file(path);
    if (created.outcome == Created::Yes) return DeviceLock(std::move(path), created.identity);
    if (created.outcome == Created::Failed) {
      return std::unexpected(LockError{LockError::Kind::Io, os_error_text(created.error)});
    }
    // A stale file that is deleted gives a new attempt at once; one that cannot be deleted is
    // waited on like a live lock, so the call still ends within its wait.
    if (stale_at(path) && remove_stale_lock(dir, path)) continue;
    if (Clock::now() - start >= wait) return std::unexpected(LockError{LockError::Kind::Busy, {}});
    std::this_thread::sleep_for(kRetryDelay);
  }
}

void release_device_lock(DeviceLock& lock) {
  if (!lock.armed_) return;
  lock.armed_ = false;
  DirectoryGuard guard(lock.path_.parent_path());
  struct stat st {};
  if (::lstat(lock.path_.c_str(), &st) == 0 && identity_of(st) == lock.identity_) {
    ::unlink(lock.path_.c_str());
  }
}

}  // namespace shared_signin
