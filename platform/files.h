// Files and folders that only the user can reach. On a shared machine the temporary folder (and
// any folder a variable names) may hold entries another account planted: links, pipes, devices,
// folders of its own. Everything the program writes goes through here, so a planted entry is
// refused with a clear text instead of being followed, waited on or written through.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Which file an open handle or a directory entry is: device and inode here, volume serial and
// file ID on Windows. Two handles on one file have the same id as long as the file exists.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};

struct FileError {
  enum class Kind {
    missing,  // no entry of that name
    exists,   // an exclusive create found an entry
    refused,  // not a regular file of this user, or its folder is not the user's own
    failed,   // any other system failure
  };
  Kind kind;
  std::string text;  // the system's error text, or what was refused and why
};

enum class FileAccess {
  read,        // an existing file, for reading
  append,      // an existing file; every write goes to its end
  write,       // an existing file, for writing from its start (nothing is cut)
  create_new,  // a new file of mode 0600, created exclusively
};

// An open regular file of the user's. Move-only; closes itself.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return handle_ >= 0; }
  void close();

  // Writes every byte, repeating partial writes; "failed to write whole buffer" when a write
  // takes none.
  std::expected<void, std::string> write_all(std::string_view bytes);
  // The whole content when it is at most `limit` bytes, else the text "file too large".
  std::expected<std::string, std::string> read_at_most(std::size_t limit);
  // Cuts the file to 0 bytes.
  std::expected<void, std::string> cut();
  std::expected<std::uint64_t, std::string> size() const;
  std::expected<FileId, std::string> id() const;
  // False once the file has no name left in the file system (someone deleted it).
  bool has_name() const;
  // Sets the last-write time to now.
  std::expected<void, std::string> touch();
  // Adds the owner's execute permission.
  std::expected<void, std::string> make_owner_executable();

 private:
  friend std::expected<File, FileError> open_user_file(const std::filesystem::path&, FileAccess);
  explicit File(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// Opens `path` without following a link and without waiting on a pipe or device. Only a regular
// file owned by the user passes, and for writing only one whose owner may write it; the folder
// that holds it must pass check_user_folder.
std::expected<File, FileError> open_user_file(const std::filesystem::path& path, FileAccess access);

// The file for writing from scratch: an existing one cut to 0 bytes, else a new one of mode
// 0600 created exclusively.
std::expected<File, FileError> create_or_cut_user_file(const std::filesystem::path& path);

// What the entry at `path` is, without following a link; nothing when there is no entry.
struct EntryInfo {
  FileId id;
  std::int64_t modified_unix_ns = 0;  // last write, as Unix time in nanoseconds
};
std::optional<EntryInfo> entry_info(const std::filesystem::path& path);

// Deletes the entry (a link itself, never its target); false when that failed.
bool remove_entry(const std::filesystem::path& path);

// What a path leads to once links are followed; nothing when it leads nowhere (or cannot be
// looked at). Only for reading: what the program writes never follows a link.
enum class TargetKind { folder, other };
std::optional<TargetKind> followed_kind(const std::filesystem::path& path);

// An open listing of one folder's entry names. Move-only; closes itself.
class FolderListing {
 public:
  // The listing of `folder` (a link to a folder is followed), or the system's error text.
  static std::expected<FolderListing, std::string> open(const std::filesystem::path& folder);

  FolderListing(FolderListing&& other) noexcept;
  FolderListing& operator=(FolderListing&& other) noexcept;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;
  ~FolderListing();

  const std::filesystem::path& folder() const { return folder_; }

  // The next entry's name ("." and ".." left out), or nothing at the end; the listing is
  // closed then.
  std::optional<std::string> next_name();

 private:
  FolderListing(std::filesystem::path folder, void* handle)
      : folder_(std::move(folder)), handle_(handle) {}
  void close();

  std::filesystem::path folder_;
  void* handle_ = nullptr;
};

// Writes the bytes to the standard error stream, repeating partial writes, with one system
// call where the system allows so that lines from several threads do not interleave. A stream
// that takes nothing ends the attempt quietly. On Windows each line feed goes out as CR LF,
// as the C runtime's text streams write every other line of the program there.
void write_standard_error(std::string_view bytes);

// A folder fit for the user's files: a real folder, not a link, owned by the user; group and
// other write permission is taken away. With `create`, a missing folder is made first (mode
// 0700, missing parents too). Fails with the system's text or with what was refused.
std::expected<void, std::string> check_user_folder(const std::filesystem::path& folder,
                                                   bool create);

// The user's own folder inside the temporary folder, mode 0700: "ombel-" and the user's id, or a
// fresh name beside it when that name is taken by something that is not the user's folder.
// Chosen once per process and checked again at every call.
std::expected<std::filesystem::path, std::string> private_temp_folder();

// The subfolder `name` of private_temp_folder, made with mode 0700 when missing and checked.
std::expected<std::filesystem::path, std::string> private_temp_subfolder(std::string_view name);

// An exclusive advisory lock on a folder, held until the guard goes.
class FolderLock {
 public:
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  friend std::optional<FolderLock> lock_folder(const std::filesystem::path&,
                                               std::chrono::steady_clock::time_point);
  explicit FolderLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;
};

// Takes the folder's lock, trying until `deadline`; nothing when another holder kept it (or the
// folder cannot be opened). Never waits past the deadline.
std::optional<FolderLock> lock_folder(const std::filesystem::path& folder,
                                      std::chrono::steady_clock::time_point deadline);

}  // namespace platform
