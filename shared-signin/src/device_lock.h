// The device lock "device.lock": serialises every change of the shared sign-in across threads,
// processes and the platform's other programs by exclusive creation of one file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shared_signin {

inline constexpr std::string_view kDeviceLockName = "device.lock";

struct LockError {
  enum class Kind { Busy, Io };
  Kind kind;
  std::string message;  // the operating system's text for Io, empty for Busy
};

// A held device lock; releasing it (or dropping the guard) removes the lock file, but only
// while that file is still the one this holder created.
class DeviceLock {
 public:
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  // The lock file.
  const std::filesystem::path& path() const { return path_; }
  // True while this guard still has to delete the lock file.
  bool armed() const { return armed_; }

  // Which file this holder created: a lock taken over as stale and recreated by another
  // holder has another identity even when the file system reuses the inode number.
  struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const FileIdentity&) const = default;
  };

 private:
  friend std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path&,
                                                                  std::chrono::milliseconds);
  friend void release_device_lock(DeviceLock& lock);
  DeviceLock(std::filesystem::path path, FileIdentity identity);

  std::filesystem::path path_;
  bool armed_ = false;
  FileIdentity identity_;
};

// Takes the lock in `dir` (created with its parents), retrying every 40 ms for up to `wait`; a
// lock file last written more than 20 s ago is taken over at once.
std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                         std::chrono::milliseconds wait);

// Removes the lock file if this guard still holds it; does nothing the second time.
void release_device_lock(DeviceLock& lock);

// True when a lock file written at `mtime_ns` is abandoned at `now_ns` (both Unix time in ns):
// older than 20 s counted in 100 ns steps; a time in the future is never stale.
bool lock_is_stale(std::int64_t mtime_ns, std::int64_t now_ns);

}  // namespace shared_signin
