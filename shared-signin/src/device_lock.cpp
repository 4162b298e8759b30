#include "shared-signin/src/device_lock.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "platform/system.h"

namespace shared_signin {

// The open lock file of a holder and the thread that keeps its time fresh.
struct HeldLockFile {
  platform::File file;
  platform::FileId id;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::thread renewer;

  HeldLockFile(platform::File f, platform::FileId i) : file(std::move(f)), id(i) {
    renewer = std::thread([this] { renew_until_stopped(); });
  }
  ~HeldLockFile() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_all();
    renewer.join();
  }

  void renew_until_stopped() {
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, kLockRenewInterval, [this] { return stopping; })) {
      // A file that lost its name is no longer the lock; renewing it would do no harm, but
      // there is nothing left to keep.
      if (!file.has_name()) return;
      (void)file.touch();
    }
  }
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRetryDelay = std::chrono::milliseconds(40);
constexpr std::int64_t kStaleAge100ns = 200'000'000;  // 20 s
// Release waits at least this long for the directory guard, even after a zero wait.
constexpr auto kReleaseGuardWait = std::chrono::milliseconds(200);

std::int64_t system_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool stale_at(const std::filesystem::path& path) {
  const auto entry = platform::entry_info(path);
  return entry && lock_is_stale(entry->modified_unix_ns, system_now_ns());
}

// Deletes the lock file if it is (still) stale. The deletion runs under the directory guard, so
// between looking at the file and unlinking it nobody else can replace it: a file seen under
// the guard is the file that gets deleted. False when there was nothing stale to delete, the
// deletion failed or the guard was not had by `deadline`; the caller goes on to its wait test.
bool remove_stale_lock(const std::filesystem::path& dir, const std::filesystem::path& path,
                       Clock::time_point deadline) {
  const auto guard = platform::lock_folder(dir, deadline);
  if (!guard) return false;
  return stale_at(path) && platform::remove_entry(path);
}

bool is_own_file(const std::filesystem::path& path, const HeldLockFile& held) {
  const auto entry = platform::entry_info(path);
  return entry && entry->id == held.id;
}

}  // namespace

DeviceLock::DeviceLock(std::filesystem::path path, std::chrono::milliseconds wait,
                       std::unique_ptr<HeldLockFile> file)
    : path_(std::move(path)), armed_(true), wait_(wait), file_(std::move(file)) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)),
      armed_(std::exchange(other.armed_, false)),
      wait_(other.wait_),
      file_(std::move(other.file_)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release_device_lock(*this);
    path_ = std::move(other.path_);
    armed_ = std::exchange(other.armed_, false);
    wait_ = other.wait_;
    file_ = std::move(other.file_);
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
  const auto start = Clock::now();
  const auto deadline = start + wait;
  if (auto checked = platform::check_user_folder(dir, true); !checked) {
    return std::unexpected(LockError{LockError::Kind::Io, checked.error()});
  }
  auto path = dir / kDeviceLockName;
  for (;;) {
    auto created = platform::open_user_file(path, platform::FileAccess::create_new);
    if (created) {
      // The content is informative only; a failed write does not matter.
      (void)created->write_all(std::to_string(platform::current_process_id()) + "\n");
      auto id = created->id();
      if (!id) {
        platform::remove_entry(path);
        return std::unexpected(LockError{LockError::Kind::Io, id.error()});
      }
      return DeviceLock(std::move(path), wait,
                        std::make_unique<HeldLockFile>(*std::move(created), *id));
    }
    if (created.error().kind != platform::FileError::Kind::exists) {
      return std::unexpected(LockError{LockError::Kind::Io, created.error().text});
    }
    // A stale file that is deleted gives a new attempt at once; one that cannot be deleted is
    // waited on like a live lock, so the call still ends within its wait.
    if (stale_at(path) && remove_stale_lock(dir, path, deadline)) continue;
    if (Clock::now() >= deadline) return std::unexpected(LockError{LockError::Kind::Busy, {}});
    std::this_thread::sleep_for(std::min<Clock::duration>(kRetryDelay, deadline - Clock::now()));
  }
}

void release_device_lock(DeviceLock& lock) {
  if (!lock.armed_) return;
  lock.armed_ = false;
  auto held = std::move(lock.file_);
  const auto guard = platform::lock_folder(
      lock.path_.parent_path(),
      Clock::now() + std::max<std::chrono::milliseconds>(lock.wait_, kReleaseGuardWait));
  // Without the guard (another account holds it) the file is still removed when it is ours:
  // a file that is renewed is never taken as stale, so nobody replaces it meanwhile, and left
  // behind it would make every program busy for 20 s.
  if (is_own_file(lock.path_, *held)) platform::remove_entry(lock.path_);
  held.reset();
}

bool device_lock_still_held(const DeviceLock& lock) {
  return lock.armed_ && lock.file_ && lock.file_->file.has_name() &&
         is_own_file(lock.path_, *lock.file_);
}

}  // namespace shared_signin
