#include "src/main/download_slots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/process.h"
#include "platform/system.h"
#include "src/main/base64.h"
#include "src/main/installer_name.h"
#include "weburl/utf8.h"

namespace {

// Owns one open file descriptor for the length of a command.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Creates the folder and any missing parents; one that exists already is fine. Fails with the
// errno of the mkdir that failed, as the system reported it.
int make_folders(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0777) == 0) return 0;
  int error = errno;
  if (error == ENOENT && folder.has_relative_path() && folder.parent_path() != folder) {
    if (const int parent = make_folders(folder.parent_path()); parent != 0) return parent;
    if (::mkdir(folder.c_str(), 0777) == 0) return 0;
    error = errno;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  return error;
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(platform::system_error_text(errno));
    }
    if (n == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::filesystem::path DownloadSlot::folder() const { return platform::temp_dir() / folder_name_; }

std::string utf8_lossy(std::string_view bytes) { return weburl::to_valid_utf8(bytes); }

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::expected<nlohmann::json, std::string> begin_download(DownloadSlot& slot,
                                                          std::string_view filename,
                                                          std::optional<std::uint64_t> total) {
  const auto name = check_installer_name(filename);
  if (!name) return std::unexpected(name.error());
  const std::filesystem::path folder = slot.folder();
  if (const int error = make_folders(folder); error != 0) {
    return std::unexpected(platform::system_error_text(error));
  }
  std::filesystem::path path = folder / *name;
  std::string text = path_text(path);
  const auto create_or_cut = [&path] {
    FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    return file.get() < 0 ? errno : 0;
  };
  // The file is cut under the lock: a chunk of the download held before may be on its way into
  // this very file, and must land either before the cut or not at all.
  auto replaced =
      slot.with_lock([&](std::optional<PendingDownload>& content) -> std::expected<void, int> {
        if (const int error = create_or_cut(); error != 0) return std::unexpected(error);
        // A download held before is only dropped from the slot; its file stays where it is.
        content =
            PendingDownload{.path = std::move(path), .total = total.value_or(0), .received = 0};
        return {};
      });
  if (!replaced) {
    // A poisoned slot still gets its file; no chunk can reach it any more, so no lock is needed.
    if (const int error = create_or_cut(); error != 0) {
      return std::unexpected(platform::system_error_text(error));
    }
    return std::unexpected(replaced.error());
  }
  if (!*replaced) return std::unexpected(platform::system_error_text(replaced->error()));
  return text;
}

std::expected<PendingDownload, std::string> append_chunk(DownloadSlot& slot,
                                                         std::string_view data) {
  // Decoding happens before the lock, so a bad chunk touches neither the slot nor the file.
  const auto bytes = decode_base64(data);
  if (!bytes) return std::unexpected(bytes.error());
  auto appended = slot.with_lock(
      [&](std::optional<PendingDownload>& content) -> std::expected<PendingDownload, std::string> {
        if (!content) return std::unexpected(std::string(kNoDownload));
        // Without O_CREAT: a file deleted meanwhile is an error, not a fresh start.
        FileHandle file(::open(content->path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        if (file.get() < 0) return std::unexpected(platform::system_error_text(errno));
        if (auto written = write_all(file.get(), *bytes); !written) {
          return std::unexpected(written.error());
        }
        content->received += bytes->size();
        return *content;
      });
  if (!appended) return std::unexpected(appended.error());
  return *std::move(appended);
}

std::expected<nlohmann::json, std::string> ombel_pulvik_begin(PulvikSlot& slot,
                                                              std::string_view filename,
                                                              std::optional<std::uint64_t> total) {
  return begin_download(slot, filename, total);
}

std::expected<nlohmann::json, std::string> ombel_pulvik_chunk(PulvikSlot& slot,
                                                              std::string_view data) {
  const auto download = append_chunk(slot, data);
  if (!download) return std::unexpected(download.error());
  return download->received;
}

std::expected<nlohmann::json, std::string> ombel_pulvik_cancel(PulvikSlot& slot) {
  auto cancelled = slot.with_lock([](std::optional<PendingDownload>& content) {
    if (!content) return;
    std::error_code ignored;
    std::filesystem::remove(content->path, ignored);
    content.reset();
  });
  if (!cancelled) return std::unexpected(cancelled.error());
  return nullptr;
}
