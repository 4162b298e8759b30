/*
 * Opens, checks, lists and locks the user's files and folders with POSIX calls, judging what it
 * opens for the user by the descriptor and not by a second look at the path. Folder checks meet in
 * open_checked_folder: open_user_file opens its file relative to the descriptor it returns, and
 * the private temporary folders use it with a stricter mask. File, FolderListing and FolderLock
 * each own one handle that moves with the object and is closed once. System failures come back as
 * values made from errno, which has to be read before another call changes it. The choice of
 * temporary folder is shared by all threads, under a mutex.
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"

namespace platform {
namespace {

// Owns a descriptor for the length of one call.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  // Two copies would close the same number twice, and the second close could hit a file opened in
  // between.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Leaves -1 behind, so the destructor closes nothing and the caller must.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

std::expected<void, std::string> errno_failure() {
  return std::unexpected(system_error_text(errno));
}

// What open() with O_NOFOLLOW answers for a link differs by call (ELOOP for a file, ENOTDIR or
// ELOOP for a folder); both read as "a link or not a folder" to the user.
std::string refused_folder(const std::filesystem::path& folder, std::string_view why) {
  return "refused folder " + quoted(folder) + ": " + std::string(why);
}

// Makes a missing folder and its missing parents, each with mode 0700.
int make_folder_chain(const std::filesystem::path& folder) {
  // Tries the full path first and goes up only when a parent is missing. With just /a present,
  // /a/b/c fails, /a/b is made by the recursion, then /a/b/c is tried again. Returns 0 or the
  // errno value.
  if (::mkdir(folder.c_str(), 0700) == 0) return 0;
  int error = errno;
  // The last two tests end the recursion at the root or at an empty path.
  if (error == ENOENT && folder.has_relative_path() && folder.parent_path() != folder) {
    if (const int parent = make_folder_chain(folder.parent_path()); parent != 0) return parent;
    if (::mkdir(folder.c_str(), 0700) == 0) return 0;
    error = errno;
  }
  // Another process may have made the entry meanwhile. It need not be a folder; the open that
  // follows in open_checked_folder finds that out.
  return error == EEXIST ? 0 : error;
}

// Opens the folder itself (not a link to one) and checks it; the permission bits in `strip`
// are taken away. Gives the open folder, so that what was checked is what gets used.
std::expected<int, std::string> open_checked_folder(const std::filesystem::path& folder,
                                                    bool create, mode_t strip) {
  // A bare file name has an empty parent path, which stands for the current folder, but open()
  // refuses an empty string.
  const std::filesystem::path name = folder.empty() ? std::filesystem::path(".") : folder;
  // O_NOFOLLOW concerns the last part of the path; links in earlier parts are still followed.
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(name.c_str(), flags);
  if (fd < 0 && errno == ENOENT && create) {
    if (const int error = make_folder_chain(name); error != 0) {
      return std::unexpected(system_error_text(error));
    }
    fd = ::open(name.c_str(), flags);
  }
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      return std::unexpected(refused_folder(name, "a link or not a folder"));
    }
    return std::unexpected(system_error_text(errno));
  }
  // From here every early return closes the descriptor.
  Fd owned(fd);
  struct stat info {};
  // Asks the descriptor, so an entry swapped in under the same name after the open changes
  // nothing.
  if (::fstat(fd, &info) != 0) return std::unexpected(system_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(refused_folder(name, "not a folder"));
  if (info.st_uid != ::geteuid()) {
    return std::unexpected(refused_folder(name, "owned by another account"));
  }
  // With strip 022, mode 0775 becomes 0755, while 0700 needs no call. The 07777 mask drops the
  // file type bits but keeps setgid and sticky.
  if ((info.st_mode & strip) != 0 && ::fchmod(fd, info.st_mode & 07777 & ~strip) != 0) {
    return std::unexpected(system_error_text(errno));
  }
  // The caller now owns the descriptor and has to close it.
  return owned.release();
}

// Missing and exists are kept apart because create_or_cut_user_file decides by them whether to
// create or to try again.
FileError file_failure(int error) {
  switch (error) {
    case ENOENT:
      return {FileError::Kind::missing, system_error_text(error)};
    case EEXIST:
      return {FileError::Kind::exists, system_error_text(error)};
    default:
      return {FileError::Kind::failed, system_error_text(error)};
  }
}

FileError refused_file(const std::filesystem::path& path, std::string_view why) {
  return {FileError::Kind::refused, "refused file " + quoted(path) + ": " + std::string(why)};
}

std::int64_t to_ns(const timespec& ts) {
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the file it is meant to keep.
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() { close(); }

void File::close() {
  // The handle is cleared as it is closed, so a second close, or the destructor after it, does
  // nothing.
  if (handle_ >= 0) ::close(static_cast<int>(std::exchange(handle_, -1)));
}

std::expected<void, std::string> File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (n < 0) {
      // A signal came before any byte was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return errno_failure();
    }
    // Without this exit, a write that takes nothing would repeat for ever.
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    // After 4 of 10 bytes are taken, the next round offers the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Reads from the current position, not from the start. With a limit of 10, 10 bytes pass and 11
// fail; the buffer adds at most 4096 bytes per round, which bounds the memory used.
std::expected<std::string, std::string> File::read_at_most(std::size_t limit) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(system_error_text(errno));
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
    // Stops at the first byte past the limit: a file that keeps growing is not read on.
    if (text.size() > limit) return std::unexpected(std::string("file too large"));
  }
}

std::expected<void, std::string> File::cut() {
  // Changes the length but not the file position, so a handle that has already written and does
  // not append would go on at its old offset.
  while (::ftruncate(static_cast<int>(handle_), 0) != 0) {
    if (errno != EINTR) return errno_failure();
  }
  return {};
}

std::expected<std::uint64_t, std::string> File::size() const {
  struct stat info {};
  if (::fstat(static_cast<int>(handle_), &info) != 0) {
    return std::unexpected(system_error_text(errno));
  }
  return static_cast<std::uint64_t>(info.st_size);
}

std::expected<FileId, std::string> File::id() const {
  struct stat info {};
  if (::fstat(static_cast<int>(handle_), &info) != 0) {
    return std::unexpected(system_error_text(errno));
  }
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool File::has_name() const {
  struct stat info {};
  // An open file outlives its last name with a link count of 0; a rename keeps the count. A failed
  // fstat also reads as no name.
  return ::fstat(static_cast<int>(handle_), &info) == 0 && info.st_nlink > 0;
}

std::expected<void, std::string> File::touch() {
  // Null times set both the access and the modification time to now.
  if (::futimens(static_cast<int>(handle_), nullptr) != 0) return errno_failure();
  return {};
}

std::expected<void, std::string> File::make_owner_executable() {
  struct stat info {};
  if (::fstat(static_cast<int>(handle_), &info) != 0 ||
      ::fchmod(static_cast<int>(handle_), (info.st_mode & 07777) | S_IXUSR) != 0) {
    return errno_failure();
  }
  return {};
}

std::expected<File, FileError> open_user_file(const std::filesystem::path& path,
                                              FileAccess access) {
  // Whoever can write to a folder can replace its entries, so group and other lose write
  // permission here. Even an open for reading can therefore change the folder's mode.
  auto folder = open_checked_folder(path.parent_path(), false, 022);
  // Any folder failure is reported as refused, even a missing folder, so create_or_cut_user_file
  // does not go on to create a file there.
  if (!folder) return std::unexpected(FileError{FileError::Kind::refused, folder.error()});
  Fd dir(*folder);
  // O_NONBLOCK: a pipe or a device in the file's place must not hold the call.
  int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  switch (access) {
    case FileAccess::read:
      flags |= O_RDONLY;
      break;
    case FileAccess::append:
      flags |= O_WRONLY | O_APPEND;
      break;
    case FileAccess::write:
      flags |= O_WRONLY;
      break;
    case FileAccess::create_new:
      // O_EXCL makes the call fail on an existing entry, even a link that leads nowhere.
      flags |= O_WRONLY | O_CREAT | O_EXCL;
      break;
  }
  const std::string name = path.filename().string();
  // Opened relative to the checked descriptor, so renaming or replacing the folder's path
  // meanwhile has no effect. The mode applies to a newly created file only.
  const int fd = ::openat(dir.get(), name.c_str(), flags, 0600);
  if (fd < 0) {
    const int error = errno;
    // ELOOP: a link; ENXIO: a pipe nobody reads, or a device that is not there.
    if (error == ELOOP || error == ENXIO)
      return std::unexpected(refused_file(path, "a link or not a regular file"));
    return std::unexpected(file_failure(error));
  }
  // Owns the descriptor from here, so each refusal below closes it.
  File file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::unexpected(file_failure(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(refused_file(path, "not a regular file"));
  if (info.st_uid != ::geteuid()) {
    return std::unexpected(refused_file(path, "owned by another account"));
  }
  // Checked by hand: a program run by root may write anything, but a file its user made
  // read-only stays as it is.
  if (access != FileAccess::read && access != FileAccess::create_new &&
      (info.st_mode & S_IWUSR) == 0) {
    // Reported as failed with the system's "permission denied" text, not as refused.
    return std::unexpected(file_failure(EACCES));
  }
  // Regular files never block; later reads and writes need no special handling.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

std::expected<File, FileError> create_or_cut_user_file(const std::filesystem::path& path) {
  // Two rounds: an entry may appear or go between the attempts.
  for (int round = 0;; ++round) {
    auto existing = open_user_file(path, FileAccess::write);
    if (existing) {
      // The file is cut after open_user_file has accepted it, so a refused file keeps its content.
      if (auto cut = existing->cut(); !cut) {
        return std::unexpected(FileError{FileError::Kind::failed, cut.error()});
      }
      return existing;
    }
    // Only a missing file leads to a create; a refusal or another failure goes straight to the
    // caller.
    if (existing.error().kind != FileError::Kind::missing) return existing;
    auto created = open_user_file(path, FileAccess::create_new);
    // If another process creates the file between the two opens, the create finds it and the
    // second round opens it. The round test ends the loop there, whatever that create answers.
    if (created || created.error().kind != FileError::Kind::exists || round > 0) return created;
  }
}

std::optional<EntryInfo> entry_info(const std::filesystem::path& path) {
  struct stat info {};
  // lstat describes a link itself, not its target. Any failure, not just a missing entry, gives
  // nothing.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return EntryInfo{
      .id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)},
      .modified_unix_ns = to_ns(info.st_mtim)};
}

bool remove_entry(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

std::optional<TargetKind> followed_kind(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows links, so a link whose target is gone gives nothing.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return S_ISDIR(info.st_mode) ? TargetKind::folder : TargetKind::other;
}

std::expected<FolderListing, std::string> FolderListing::open(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::unexpected(system_error_text(errno));
  return FolderListing(folder, dir);
}

FolderListing::FolderListing(FolderListing&& other) noexcept
    : folder_(std::move(other.folder_)), handle_(std::exchange(other.handle_, nullptr)) {}

FolderListing& FolderListing::operator=(FolderListing&& other) noexcept {
  if (this != &other) {
    // Closes the listing held so far before its handle is overwritten.
    close();
    folder_ = std::move(other.folder_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

FolderListing::~FolderListing() { close(); }

void FolderListing::close() {
  if (handle_ != nullptr) ::closedir(static_cast<DIR*>(std::exchange(handle_, nullptr)));
}

std::optional<std::string> FolderListing::next_name() {
  while (handle_ != nullptr) {
    const dirent* entry = ::readdir(static_cast<DIR*>(handle_));
    if (entry == nullptr) {
      // Clears the handle, so later calls return nothing without touching the closed listing.
      close();
      break;
    }
    const std::string_view name = entry->d_name;
    // The name is copied because the entry's memory may be reused by the next readdir or freed by
    // close.
    if (name != "." && name != "..") return std::string(name);
  }
  return std::nullopt;
}

void write_standard_error(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // There is nowhere to report a failure of the error stream, and a write of 0 bytes would
    // otherwise loop.
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::expected<void, std::string> check_user_folder(const std::filesystem::path& folder,
                                                   bool create) {
  // Only the check and its permission change are wanted, so the descriptor is closed right away.
  auto fd = open_checked_folder(folder, create, 022);
  if (!fd) return std::unexpected(fd.error());
  ::close(*fd);
  return {};
}

std::expected<std::filesystem::path, std::string> private_temp_folder() {
  static std::mutex mutex;
  // The folder chosen for the temporary folder of the time; a changed TMPDIR chooses afresh.
  static std::optional<std::pair<std::filesystem::path, std::filesystem::path>> chosen;
  // Held through the checks and the creation too, so that threads calling at once end up with the
  // same folder.
  std::lock_guard lock(mutex);
  // Only the user reads or writes in it: group and other lose every permission.
  const auto usable = [](const std::filesystem::path& folder, bool create) {
    auto fd = open_checked_folder(folder, create, 077);
    if (fd) ::close(*fd);
    return fd.has_value();
  };
  const std::filesystem::path base = temp_dir();
  // The earlier choice must still pass the check; if it was deleted or replaced, a folder is
  // chosen again below.
  if (chosen && chosen->first == base && usable(chosen->second, false)) return chosen->second;
  const std::string own = "ombel-" + std::to_string(::geteuid());
  // For user id 1000 and the base /tmp this is /tmp/ombel-1000, made when missing.
  if (usable(base / own, true)) {
    chosen.emplace(base, base / own);
    return chosen->second;
  }
  // The name is held by another account (or by a link, a file): a fresh folder of our own
  // beside it costs the user nothing.
  std::string pattern = (base / (own + "-XXXXXX")).string();
  // mkdtemp replaces the six X in place, so pattern holds the real name afterwards, and makes the
  // folder with mode 0700.
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(system_error_text(errno));
  if (!usable(pattern, false)) {
    return std::unexpected(refused_folder(pattern, "not the user's own"));
  }
  chosen.emplace(base, pattern);
  return chosen->second;
}

std::expected<std::filesystem::path, std::string> private_temp_subfolder(std::string_view name) {
  auto base = private_temp_folder();
  if (!base) return base;
  std::filesystem::path folder = *base / std::string(name);
  // Creates the subfolder when missing and takes every group and other permission from an existing
  // one.
  auto fd = open_checked_folder(folder, true, 077);
  if (!fd) return std::unexpected(fd.error());
  ::close(*fd);
  return folder;
}

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    // Closing the old descriptor releases the lock this guard held.
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing drops the flock
}

std::optional<FolderLock> lock_folder(const std::filesystem::path& folder,
                                      std::chrono::steady_clock::time_point deadline) {
  // The lock belongs to this open, not to the process, so two guards within one program exclude
  // each other as well.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The guard owns the descriptor before the lock is taken, so the returns below close it.
  FolderLock lock(fd);
  // Polled rather than waited for: another account may hold it for ever.
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno != EWOULDBLOCK && errno != EINTR) return std::nullopt;
    // Tested after an attempt, so a deadline already past still gets one try.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace platform
