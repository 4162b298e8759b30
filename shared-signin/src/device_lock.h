// The device lock "device.lock": serialises every change of the shared sign-in across threads,
// processes and the platform's other programs by exclusive creation of one file.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace shared_signin {

inline constexpr std::string_view kDeviceLockName = "device.lock";

struct LockError {
  enum class Kind { Busy, Io };
  Kind kind;
  std::string message;  // the operating system's text for Io, empty for Busy
};

struct HeldLockFile;

// A held device lock. The lock file stays open while it is held and its last-write time is
// renewed, so peers never take a working holder for an abandoned one. Releasing it (or dropping
// the guard) removes the lock file, but only while that file is still the one this holder
// created.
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

 private:
  friend std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path&,
                                                                  std::chrono::milliseconds);
  friend void release_device_lock(DeviceLock& lock);
  friend bool device_lock_still_held(const DeviceLock& lock);
  DeviceLock(std::filesystem::path path, std::chrono::milliseconds wait,
             std::unique_ptr<HeldLockFile> file);

  std::filesystem::path path_;
  bool armed_ = false;
  std::chrono::milliseconds wait_{0};
  std::unique_ptr<HeldLockFile> file_;
};

// Takes the lock in `dir` (created with its parents), retrying every 40 ms for up to `wait`; a
// lock file last written more than 20 s ago is taken over at once. The directory must be the
// user's own (see platform::check_user_folder), else the answer is Io.
std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir,
                                                         std::chrono::milliseconds wait);

// Removes the lock file if this guard still holds it; does nothing the second time.
void release_device_lock(DeviceLock& lock);

// Whether the lock file is still the one this guard created. A holder checks it before each
// write: a lock taken from it (whatever the reason) means another holder may be writing.
bool device_lock_still_held(const DeviceLock& lock);

// True when a lock file written at `mtime_ns` is abandoned at `now_ns` (both Unix time in ns):
// older than 20 s counted in 100 ns steps; a time in the future is never stale.
bool lock_is_stale(std::int64_t mtime_ns, std::int64_t now_ns);

// How often a holder renews its lock file's time: well inside the 20 s after which peers take
// a lock for abandoned.
inline constexpr std::chrono::seconds kLockRenewInterval{2};

}  // namespace shared_signin
