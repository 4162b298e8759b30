// The file service on Windows. Paths reach every call as UTF-16 (path::native()); folders and
// files are opened without following reparse points and judged by the handle that is used.
#include <windows.h>
// After windows.h.
#include <aclapi.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/win32_security.h"
#include "platform/win32_text.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using win32::Handle;
using win32::LocalFreer;
using win32::kWriteRights;
using win32::grants_others;
using win32::is_users_own;
using win32::private_security;

// mingw's headers hide this class behind a version test that never passes.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr long kStatusDeletePending = static_cast<long>(0xC0000056L);
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
std::string last_error_text() { return system_error_text(static_cast<int>(::GetLastError())); }

std::string quoted(const fs::path& path) { return "\"" + win32::to_utf8(path.native()) + "\""; }

std::string refused_folder(const fs::path& folder, std::string_view why) {
  return "refused folder " + quoted(folder) + ": " + std::string(why);
}

FileError refused_file(const fs::path& path, std::string_view why) {
  return {FileError::Kind::refused, "refused file " + quoted(path) + ": " + std::string(why)};
}

// Wine opens through a link to a folder even with FILE_FLAG_OPEN_REPARSE_POINT; only the
// path's own attributes tell. On Windows the handle already says so.
bool path_is_reparse_point(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::expected<FILE_ATTRIBUTE_TAG_INFO, std::string> attributes_of(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) {
    return std::unexpected(last_error_text());
  }
  return info;
}

// Makes a missing folder and its missing parents, each private.
DWORD make_folder_chain(const fs::path& folder) {
  auto* security = const_cast<SECURITY_ATTRIBUTES*>(&private_security().attributes);
  if (::CreateDirectoryW(folder.c_str(), security)) return 0;
  DWORD error = ::GetLastError();
  if (error == ERROR_PATH_NOT_FOUND && folder.has_relative_path() &&
      folder.parent_path() != folder) {
    if (const DWORD parent = make_folder_chain(folder.parent_path()); parent != 0) return parent;
    if (::CreateDirectoryW(folder.c_str(), security)) return 0;
    error = ::GetLastError();
  }
  return error == ERROR_ALREADY_EXISTS ? 0 : error;
}

// Opens the folder itself (not what a reparse point names) and checks it; others who hold
// any of `strip` lose every right to it. The folder stays open without delete sharing, so it
// can be neither renamed nor replaced while the handle is held.
std::expected<Handle, std::string> open_checked_folder(const fs::path& folder, bool create,
                                                       ACCESS_MASK strip) {
  const fs::path name = folder.empty() ? fs::path(L".") : folder;
  const auto open = [&](ACCESS_MASK access) {
    return Handle(::CreateFileW(name.c_str(), access | READ_CONTROL | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
  };
  Handle dir = open(WRITE_DAC);
  DWORD error = dir.valid() ? 0 : ::GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    dir = open(0);
    error = dir.valid() ? 0 : ::GetLastError();
  }
  if ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) && create) {
    if (const DWORD made = make_folder_chain(name); made != 0) {
      return std::unexpected(system_error_text(static_cast<int>(made)));
    }
    dir = open(WRITE_DAC);
    error = dir.valid() ? 0 : ::GetLastError();
  }
  if (error != 0) return std::unexpected(system_error_text(static_cast<int>(error)));
  const auto info = attributes_of(dir.get());
  if (!info) return std::unexpected(info.error());
  if ((info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || path_is_reparse_point(name)) {
    return std::unexpected(refused_folder(name, "a link or not a folder"));
  }
  if (!(info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::unexpected(refused_folder(name, "not a folder"));
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  LocalFreer<void> sd;
  if (const DWORD read = ::GetSecurityInfo(dir.get(), SE_FILE_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           &owner, nullptr, &dacl, nullptr, &sd.p);
      read != ERROR_SUCCESS) {
    return std::unexpected(system_error_text(static_cast<int>(read)));
  }
  if (!is_users_own(owner))
    return std::unexpected(refused_folder(name, "owned by another account"));
  if (grants_others(dacl, strip)) {
    const DWORD set = ::SetSecurityInfo(
        dir.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, private_security().dacl(), nullptr);
    if (set != ERROR_SUCCESS) return std::unexpected(system_error_text(static_cast<int>(set)));
  }
  return dir;
}

FileError file_failure(DWORD error) {
  const std::string text = system_error_text(static_cast<int>(error));
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return {FileError::Kind::missing, text};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return {FileError::Kind::exists, text};
    default:
      return {FileError::Kind::failed, text};
  }
}

// A file whose deletion waits for its last handle to close still holds its name: to an
// exclusive create it is there, though the system answers "access denied".
bool delete_pending() {
  using Fn = LONG(WINAPI*)();
  static const Fn fn = [] {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    FARPROC proc = ntdll ? ::GetProcAddress(ntdll, "RtlGetLastNtStatus") : nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
  }();
  return fn && fn() == kStatusDeletePending;
}

std::int64_t to_unix_ns(const FILETIME& ft) {
  const std::int64_t t = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return (t - 116444736000000000LL) * 100;
}

std::expected<FileId, std::string> id_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return std::unexpected(last_error_text());
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

Handle open_entry(const fs::path& path, ACCESS_MASK access) {
  return Handle(::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() { close(); }

void File::close() {
  if (handle_ >= 0) ::CloseHandle(as_handle(std::exchange(handle_, -1)));
}

std::expected<void, std::string> File::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(as_handle(handle_), bytes.data(), chunk, &n, nullptr)) {
      return std::unexpected(last_error_text());
    }
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(n);
  }
  return {};
}

std::expected<std::string, std::string> File::read_at_most(std::size_t limit) {
  std::string text;
  char buf[4096];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(as_handle(handle_), buf, sizeof buf, &n, nullptr)) {
      return std::unexpected(last_error_text());
    }
    if (n == 0) return text;
    text.append(buf, n);
    if (text.size() > limit) return std::unexpected(std::string("file too large"));
  }
}

std::expected<void, std::string> File::cut() {
  // As ftruncate: the end moves, the position does not.
  FILE_END_OF_FILE_INFO end{};
  if (!::SetFileInformationByHandle(as_handle(handle_), FileEndOfFileInfo, &end, sizeof end)) {
    return std::unexpected(last_error_text());
  }
  return {};
}

std::expected<std::uint64_t, std::string> File::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(as_handle(handle_), &size)) return std::unexpected(last_error_text());
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::expected<FileId, std::string> File::id() const { return id_of(as_handle(handle_)); }

bool File::has_name() const {
  FILE_STANDARD_INFO info{};
  return ::GetFileInformationByHandleEx(as_handle(handle_), FileStandardInfo, &info, sizeof info) &&
         !info.DeletePending && info.NumberOfLinks > 0;
}

std::expected<void, std::string> File::touch() {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  if (!::SetFileTime(as_handle(handle_), nullptr, nullptr, &now)) {
    return std::unexpected(last_error_text());
  }
  return {};
}

// Windows has no execute bit: whether a file runs is its name's matter, and the owner's full
// control (which every file made here grants) includes the right to execute it.
std::expected<void, std::string> File::make_owner_executable() { return {}; }

std::expected<File, FileError> open_user_file(const fs::path& path, FileAccess access) {
  // Held until the file is open, so the folder that was checked is the one the file is in.
  auto folder = open_checked_folder(path.parent_path(), false, kWriteRights);
  if (!folder) return std::unexpected(FileError{FileError::Kind::refused, folder.error()});
  ACCESS_MASK rights = READ_CONTROL | FILE_READ_ATTRIBUTES;
  DWORD disposition = OPEN_EXISTING;
  SECURITY_ATTRIBUTES* security = nullptr;
  switch (access) {
    case FileAccess::read:
      rights |= GENERIC_READ;
      break;
    case FileAccess::append:
      rights |= FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
      break;
    case FileAccess::write:
      rights |= GENERIC_WRITE;
      break;
    case FileAccess::create_new:
      rights |= GENERIC_WRITE;
      disposition = CREATE_NEW;
      security = const_cast<SECURITY_ATTRIBUTES*>(&private_security().attributes);
      break;
  }
  Handle h(::CreateFileW(path.c_str(), rights, kShareAll, security, disposition,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED && access == FileAccess::create_new && delete_pending()) {
      return std::unexpected(file_failure(ERROR_FILE_EXISTS));
    }
    return std::unexpected(file_failure(error));
  }
  const auto info = attributes_of(h.get());
  if (!info) return std::unexpected(FileError{FileError::Kind::failed, info.error()});
  if ((info->FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      ::GetFileType(h.get()) != FILE_TYPE_DISK) {
    return std::unexpected(refused_file(path, "a link or not a regular file"));
  }
  // Checked by hand: an administrator may open a read-only file for writing under some
  // systems, but a file its user made read-only stays as it is.
  if ((info->FileAttributes & FILE_ATTRIBUTE_READONLY) &&
      (access == FileAccess::append || access == FileAccess::write)) {
    return std::unexpected(file_failure(ERROR_ACCESS_DENIED));
  }
  PSID owner = nullptr;
  LocalFreer<void> sd;
  if (const DWORD read = ::GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                           &owner, nullptr, nullptr, nullptr, &sd.p);
      read != ERROR_SUCCESS) {
    return std::unexpected(file_failure(read));
  }
  if (!is_users_own(owner)) return std::unexpected(refused_file(path, "owned by another account"));
  return File(reinterpret_cast<std::intptr_t>(h.release()));
}

std::expected<File, FileError> create_or_cut_user_file(const fs::path& path) {
  for (int round = 0;; ++round) {
    auto existing = open_user_file(path, FileAccess::write);
    if (existing) {
      if (auto cut = existing->cut(); !cut) {
        return std::unexpected(FileError{FileError::Kind::failed, cut.error()});
      }
      return existing;
    }
    if (existing.error().kind != FileError::Kind::missing) return existing;
    auto created = open_user_file(path, FileAccess::create_new);
    if (created || created.error().kind != FileError::Kind::exists || round > 0) return created;
  }
}

std::optional<EntryInfo> entry_info(const fs::path& path) {
  Handle h = open_entry(path, FILE_READ_ATTRIBUTES);
  if (!h.valid()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  return EntryInfo{
      .id = {info.dwVolumeSerialNumber,
             (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow},
      .modified_unix_ns = to_unix_ns(info.ftLastWriteTime)};
}

bool remove_entry(const fs::path& path) {
  {
    Handle h = open_entry(path, DELETE | FILE_READ_ATTRIBUTES);
    if (!h.valid()) return false;
    const auto info = attributes_of(h.get());
    // As unlink: a folder itself is not an entry to remove, a reparse point to one is.
    if (!info || ((info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                  !(info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
      return false;
    }
    // The name goes at once where the system can (Windows 10 and later); else when the last
    // handle closes.
    FILE_DISPOSITION_INFO_EX now{FILE_DISPOSITION_FLAG_DELETE |
                                 FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
    FILE_DISPOSITION_INFO later{TRUE};
    if (!::SetFileInformationByHandle(h.get(), kFileDispositionInfoEx, &now, sizeof now) &&
        !::SetFileInformationByHandle(h.get(), FileDispositionInfo, &later, sizeof later)) {
      return false;
    }
  }
  // A deletion that waits for another process's handle has not removed the entry yet.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : 0;
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::expected<void, std::string> check_user_folder(const fs::path& folder, bool create) {
  auto dir = open_checked_folder(folder, create, kWriteRights);
  if (!dir) return std::unexpected(dir.error());
  return {};
}

std::expected<fs::path, std::string> private_temp_folder() {
  static std::mutex mutex;
  static std::optional<std::pair<fs::path, fs::path>> chosen;
  std::lock_guard lock(mutex);
  // Only the user (with the system and the administrators) reaches it at all.
  const auto usable = [](const fs::path& folder, bool create) {
    return open_checked_folder(folder, create, ~ACCESS_MASK(0)).has_value();
  };
  const fs::path base = temp_dir();
  if (chosen && chosen->first == base && usable(chosen->second, false)) return chosen->second;
  const std::optional<std::wstring> sid = win32::user_sid_text();
  if (!sid) return std::unexpected(last_error_text());
  const std::wstring own = L"ombel-" + *sid;
  if (usable(base / own, true)) {
    chosen.emplace(base, base / own);
    return chosen->second;
  }
  // The name is taken by something that is not the user's folder: a fresh one beside it.
  auto* security = const_cast<SECURITY_ATTRIBUTES*>(&private_security().attributes);
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t suffix[16];
    const unsigned long long tick = ::GetTickCount64();
    swprintf(suffix, 16, L"-%06llx",
             (tick * 2654435761ULL + ::GetCurrentProcessId() * 40503ULL + attempt) & 0xffffff);
    const fs::path fresh = base / (own + suffix);
    if (!::CreateDirectoryW(fresh.c_str(), security)) {
      if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return std::unexpected(last_error_text());
    }
    if (!usable(fresh, false)) return std::unexpected(refused_folder(fresh, "not the user's own"));
    chosen.emplace(base, fresh);
    return chosen->second;
  }
  return std::unexpected(refused_folder(base / own, "no free name beside it"));
}

std::expected<fs::path, std::string> private_temp_subfolder(std::string_view name) {
  auto base = private_temp_folder();
  if (!base) return base;
  const auto wide = win32::to_utf16(name);
  if (!wide) return std::unexpected(std::string("folder name is not UTF-8"));
  fs::path folder = *base / *wide;
  auto dir = open_checked_folder(folder, true, ~ACCESS_MASK(0));
  if (!dir) return std::unexpected(dir.error());
  return folder;
}

FolderLock::FolderLock(FolderLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (handle_ >= 0) ::CloseHandle(as_handle(handle_));
}

std::optional<FolderLock> lock_folder(const fs::path& folder,
                                      std::chrono::steady_clock::time_point deadline) {
  // Folders have no byte-range locks. The guard is an open for adding files that does not
  // share that right: a second guard meets a sharing violation, while opens that only read
  // the folder's attributes or security, and files made inside it, are not hindered.
  for (;;) {
    Handle h(::CreateFileW(folder.c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (h.valid()) return FolderLock(reinterpret_cast<std::intptr_t>(h.release()));
    if (::GetLastError() != ERROR_SHARING_VIOLATION) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<TargetKind> followed_kind(const std::filesystem::path& path) {
  // Opening the entry itself (no FILE_FLAG_OPEN_REPARSE_POINT) follows links to their target.
  const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  if (!read) return std::nullopt;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? TargetKind::folder
                                                             : TargetKind::other;
}

namespace {

// A running FindFirstFileW search; its first entry is read at open.
struct FolderSearch {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW entry{};
  bool has_entry = false;
};

}  // namespace

std::expected<FolderListing, std::string> FolderListing::open(const std::filesystem::path& folder) {
  if (followed_kind(folder) != TargetKind::folder) {
    return std::unexpected(system_error_text(ERROR_DIRECTORY));
  }
  auto search = std::make_unique<FolderSearch>();
  const std::wstring pattern = (folder / L"*").native();
  search->find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &search->entry,
                                    FindExSearchNameMatch, nullptr, 0);
  if (search->find == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // An empty folder (a drive's root has no "." entry) lists nothing.
    if (error != ERROR_FILE_NOT_FOUND) return std::unexpected(system_error_text(static_cast<int>(error)));
  } else {
    search->has_entry = true;
  }
  return FolderListing(folder, search.release());
}

FolderListing::FolderListing(FolderListing&& other) noexcept
    : folder_(std::move(other.folder_)), handle_(std::exchange(other.handle_, nullptr)) {}

FolderListing& FolderListing::operator=(FolderListing&& other) noexcept {
  if (this != &other) {
    close();
    folder_ = std::move(other.folder_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

FolderListing::~FolderListing() { close(); }

void FolderListing::close() {
  if (handle_ == nullptr) return;
  auto* search = static_cast<FolderSearch*>(std::exchange(handle_, nullptr));
  if (search->find != INVALID_HANDLE_VALUE) ::FindClose(search->find);
  delete search;
}

std::optional<std::string> FolderListing::next_name() {
  while (handle_ != nullptr) {
    auto* search = static_cast<FolderSearch*>(handle_);
    if (!search->has_entry) {
      close();
      break;
    }
    const std::wstring name = search->entry.cFileName;
    search->has_entry = ::FindNextFileW(search->find, &search->entry) != 0;
    if (name != L"." && name != L"..") return win32::to_utf8(name);
  }
  return std::nullopt;
}

void write_standard_error(std::string_view text) {
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  // Lines end as the C runtime's text streams end them here, so these lines match the rest of
  // the program's output.
  std::string lines;
  lines.reserve(text.size() + 16);
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  std::string_view bytes = lines;
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(err, bytes.data(), size, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace platform
