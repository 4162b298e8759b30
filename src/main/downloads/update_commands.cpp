#include "src/main/downloads/update_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/files.h"
#include "src/text/path_text.h"
#include "src/text/shown_text.h"

namespace ombel::downloads {

namespace {

bool is_windows_installer(const std::filesystem::path& path) {
  const std::string name = text::ascii_lowered(text::path_text(path.filename()));
  return name.size() >= 4 && (name.ends_with(".exe") || name.ends_with(".msi"));
}

bool runs_as_program(const std::filesystem::path& path) {
  const std::string name = text::ascii_lowered(text::path_text(path.filename()));
  return !is_windows_installer(path) && name.size() >= 9 && name.ends_with(".appimage");
}

}  // namespace

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  const double percent = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  // std::round takes halves away from zero; capping first keeps huge ratios in range.
  return static_cast<std::int32_t>(std::min(std::round(percent), 100.0));
}

std::string update_progress_json(const UpdateProgress& progress) {
  return "{\"received\":" + std::to_string(progress.received) +
         ",\"total\":" + std::to_string(progress.total) +
         ",\"percent\":" + std::to_string(progress.percent) + "}";
}

std::expected<void, std::string> emit_update_progress(const EmitEvent& emit,
                                                      const UpdateProgress& progress) {
  return emit(kUpdateProgressEvent, update_progress_json(progress));
}

AppExit app_exit_of(framework::AppHandle app) {
  return {
      .request_exit = [app](int code) { return app->request_exit(code); },
      .cleanup = [app] { app->cleanup_before_exit(); },
      .exit_process =
          [](int code) {
            std::fflush(nullptr);
            std::_Exit(code);
          },
  };
}

void exit_after_update_start(AppExit app) {
  std::this_thread::sleep_for(kExitDelayAfterUpdate);
  if (app.request_exit(0)) return;
  app.cleanup();
  app.exit_process(0);
}

std::expected<platform::ProcessRequest, std::string> update_installer_start(
    const std::filesystem::path& path) {
  // Passed on with a replacement letter, the name would start nothing, and the shell would
  // still end as if the installer ran.
  const auto file = text::exact_argument_of_path(path);
  if (!file) return std::unexpected(std::string("installer path is not valid Unicode"));
  platform::ProcessRequest request;
  request.stdin_mode = platform::Stdio::inherit;
  request.stdout_mode = platform::Stdio::null;
  request.stderr_mode = platform::Stdio::null;
  if (is_windows_installer(path)) {
    // The empty argument is start's window title; msiexec is left to Windows' file association.
    request.program = "cmd";
    request.args = {"/C", "start", "", *file, "/S", "/UPDATE", "/R"};
    request.no_console_window = true;
  } else if (runs_as_program(path)) {
    request.program = *file;
  } else {
    request.program = "xdg-open";
    request.args = {*file};
  }
  return request;
}

framework::Reply ombel_update_begin(UpdateSlot& slot, std::string_view filename,
                                    std::optional<std::uint64_t> total) {
  return begin_download(slot, filename, total);
}

framework::Reply ombel_update_chunk(const EmitEvent& emit, UpdateSlot& slot,
                                    std::string_view data) {
  const auto download = append_chunk(slot, data);
  if (!download) return std::unexpected(download.error());
  // Emitted after the lock is released; a page that misses it still gets the answer.
  (void)emit_update_progress(emit,
                             {.received = download->received,
                              .total = download->total,
                              .percent = update_percent(download->received, download->total)});
  return download->received;
}

framework::Reply ombel_update_install(const AppExit& app, UpdateSlot& slot) {
  // The file is measured under the lock, so no chunk can land between reading `received` and
  // reading the size it should match.
  auto held = slot.with_lock(
      [](std::optional<PendingDownload>& content) -> std::expected<PendingDownload, std::string> {
        if (!content) return std::unexpected(std::string(kNoDownload));
        const auto size = downloaded_size(content->path);
        if (!size || *size == 0 || *size != content->received) {
          return std::unexpected(std::string("incomplete download"));
        }
        return *content;
      });
  if (!held) return std::unexpected(held.error());
  if (!*held) return std::unexpected(held->error());
  const PendingDownload download = **held;

  if (download.total != 0 && download.total != download.received) {
    return std::unexpected(std::string("size mismatch"));
  }
  const auto start = update_installer_start(download.path);
  if (!start) return std::unexpected("Failed to start installer: " + start.error());
  // A download arrives without permission to run; the program itself is started only as an
  // AppImage, which needs it.
  if (runs_as_program(download.path)) {
    auto file = platform::open_user_file(download.path, platform::FileAccess::read);
    auto executable = file ? file->make_owner_executable()
                           : std::expected<void, std::string>(std::unexpect, file.error().text);
    if (!executable) return std::unexpected("Failed to start installer: " + executable.error());
  }
  if (auto started = platform::spawn_detached(*start); !started) {
    return std::unexpected("Failed to start installer: " + started.error());
  }
  try {
    std::thread(exit_after_update_start, app).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", error.what());
    std::abort();
  }
  return text::path_text(download.path);
}

}  // namespace ombel::downloads
