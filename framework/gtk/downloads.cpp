#include "framework/gtk/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <expected>
#include <memory>
#include <string>

#include "framework/download_name.h"
#include "framework/plugins/path_ops.h"

namespace framework::gtk {
namespace {

// The name under which the engine writes a download until it is complete.
constexpr std::string_view kPartSuffix = ".wkdownload";
constexpr unsigned kMaxCandidates = 10000;

void log_line(const std::string& text) { std::fprintf(stderr, "download: %s\n", text.c_str()); }

std::string system_text(int error) { return std::strerror(error); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The user's download folder (as the path group names it), else the home folder.
std::string download_folder() {
  const auto env = path_ops::current_directory_env("");
  if (auto folder = path_ops::resolve_base_directory(path_ops::BaseDirectory::download, env)) {
    return *folder;
  }
  return env.home;
}

// The folder, opened without following a link, when only this user can add or remove names
// in it: another account must not be able to swap a file under the name we chose.
std::expected<std::shared_ptr<Fd>, std::string> open_own_folder(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && ::mkdir(path.c_str(), 0700) == 0) {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return std::unexpected(path + ": " + system_text(errno));
  auto folder = std::make_shared<Fd>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(path + ": " + system_text(errno));
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return std::unexpected(path + " can be written by other accounts");
  }
  return folder;
}

bool name_taken(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// What a download keeps of the empty file that holds its name until the engine puts the
// finished file in its place.
struct Reservation {
  std::shared_ptr<Fd> folder;
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
};

// Takes the first free name among "name", "name (1).ext", ... by creating it, so two
// downloads of the same name never get the same file.
std::expected<Reservation, std::string> reserve_name(std::shared_ptr<Fd> folder,
                                                     const std::string& name) {
  for (unsigned n = 0; n < kMaxCandidates; ++n) {
    std::string candidate = numbered_download_name(name, n);
    if (name_taken(folder->get(), candidate + std::string(kPartSuffix))) continue;
    const int fd = ::openat(folder->get(), candidate.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(candidate + ": " + system_text(errno));
    }
    struct stat st {};
    const int error = ::fstat(fd, &st) == 0 ? 0 : errno;
    ::close(fd);
    if (error) return std::unexpected(candidate + ": " + system_text(error));
    return Reservation{std::move(folder), std::move(candidate), st.st_dev, st.st_ino};
  }
  return std::unexpected("no free name for " + name);
}

// Removes the placeholder of a download that did not finish, if it is still the empty file
// we made.
void release(const Reservation& reserved) {
  struct stat st {};
  if (::fstatat(reserved.folder->get(), reserved.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return;
  }
  if (st.st_dev == reserved.device && st.st_ino == reserved.inode && st.st_size == 0) {
    ::unlinkat(reserved.folder->get(), reserved.name.c_str(), 0);
  }
}

constexpr char kReservationKey[] = "framework-download-reservation";

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string path = download_folder();
  auto folder = open_own_folder(path);
  std::expected<Reservation, std::string> reserved =
      folder ? reserve_name(*folder, safe_download_name(suggested ? suggested : ""))
             : std::unexpected(folder.error());
  if (!reserved) {
    log_line("refused: " + reserved.error());
    webkit_download_cancel(download);
    return TRUE;
  }
  const std::string target = path + "/" + reserved->name;
  char* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
  if (!uri) {
    release(*reserved);
    log_line("refused: " + target + " has no address");
    webkit_download_cancel(download);
    return TRUE;
  }
  // The placeholder is ours: the finished file takes its place.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  g_object_set_data_full(G_OBJECT(download), kReservationKey, new Reservation(*reserved),
                         [](gpointer data) { delete static_cast<Reservation*>(data); });
  return TRUE;
}

void on_failed(WebKitDownload* download, GError*, gpointer) {
  if (auto* reserved =
          static_cast<Reservation*>(g_object_get_data(G_OBJECT(download), kReservationKey))) {
    release(*reserved);
  }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

void watch_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace framework::gtk
