#include "framework/gtk/downloads.h"

#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>

#include "framework/download_name.h"
#include "framework/plugins/path_ops.h"
#include "platform/files.h"

namespace framework::gtk {
namespace {

// The name under which the engine writes a download until it is complete.
constexpr std::string_view kPartSuffix = ".wkdownload";
constexpr unsigned kMaxCandidates = 10000;

void log_line(const std::string& text) { std::fprintf(stderr, "download: %s\n", text.c_str()); }

// The user's download folder (as the path group names it), else the home folder; held to the
// rules of the user's own folders, so another account cannot swap a file under the name chosen.
std::expected<std::filesystem::path, std::string> download_folder() {
  const auto env = path_ops::current_directory_env("");
  auto folder = path_ops::resolve_base_directory(path_ops::BaseDirectory::download, env);
  const std::filesystem::path path = folder ? *folder : env.home;
  if (auto checked = platform::check_user_folder(path, true); !checked) {
    return std::unexpected(checked.error());
  }
  return path;
}

// What a download keeps of the empty file that holds its name until the engine puts the
// finished file in its place.
struct Reservation {
  std::filesystem::path path;
  platform::FileId id;
};

// Takes the first free name among "name", "name (1).ext", ... by creating it, so two
// downloads of the same name never get the same file.
std::expected<Reservation, std::string> reserve_name(const std::filesystem::path& folder,
                                                     const std::string& name) {
  for (unsigned n = 0; n < kMaxCandidates; ++n) {
    const std::filesystem::path candidate = folder / numbered_download_name(name, n);
    auto part = candidate;
    part += kPartSuffix;
    if (platform::entry_info(part)) continue;
    auto file = platform::open_user_file(candidate, platform::FileAccess::create_new);
    if (!file) {
      if (file.error().kind == platform::FileError::Kind::exists) continue;
      return std::unexpected(candidate.string() + ": " + file.error().text);
    }
    auto id = file->id();
    if (!id) return std::unexpected(candidate.string() + ": " + id.error());
    return Reservation{candidate, *id};
  }
  return std::unexpected("no free name for " + name);
}

// Removes the placeholder of a download that did not finish, if it is still the empty file
// we made.
void release(const Reservation& reserved) {
  auto file = platform::open_user_file(reserved.path, platform::FileAccess::read);
  if (!file) return;
  const auto id = file->id();
  const auto size = file->size();
  file->close();
  if (id && *id == reserved.id && size && *size == 0) platform::remove_entry(reserved.path);
}

constexpr char kReservationKey[] = "framework-download-reservation";

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto folder = download_folder();
  std::expected<Reservation, std::string> reserved =
      folder ? reserve_name(*folder, safe_download_name(suggested ? suggested : ""))
             : std::unexpected(folder.error());
  if (!reserved) {
    log_line("refused: " + reserved.error());
    webkit_download_cancel(download);
    return TRUE;
  }
  char* uri = g_filename_to_uri(reserved->path.c_str(), nullptr, nullptr);
  if (!uri) {
    release(*reserved);
    log_line("refused: " + reserved->path.string() + " has no address");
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
