#include "src/pulvik/pulvik_install.h"

#include <utility>

#include "platform/files.h"
#include "src/pulvik/path_text.h"
#include "src/text/shown_text.h"

namespace pulvik {

namespace {

using ombel::downloads::downloaded_size;
using ombel::downloads::kNoDownload;
using ombel::downloads::PendingDownload;
using ombel::downloads::PulvikSlot;

void remove_quietly(const std::filesystem::path& path) { platform::remove_entry(path); }

}  // namespace

nlohmann::json install_result(std::int32_t exit_code) { return {{"exit", exit_code}}; }

platform::ProcessRequest silent_installer_start(const std::filesystem::path& path) {
  const std::string file = argument_of_path(path);
  const std::string lowered = text::ascii_lowered(text::path_text(path));
  platform::ProcessRequest request;
  request.program = "cmd";
  // With "start /wait", cmd ends when the installer ends and hands on its exit code.
  if (lowered.size() >= 4 && lowered.ends_with(".msi")) {
    request.args = {"/C", "start", "", "/wait", "msiexec", "/i", file, "/qn"};
  } else {
    request.args = {"/C", "start", "", "/wait", file, "/S"};
  }
  request.stdin_mode = platform::Stdio::inherit;
  request.stdout_mode = platform::Stdio::inherit;
  request.stderr_mode = platform::Stdio::inherit;
  request.no_console_window = true;
  return request;
}

std::expected<std::filesystem::path, std::string> take_complete_download(PulvikSlot& slot) {
  // The slot is emptied whatever follows, so a failed install never needs a cancel. The file is
  // judged and deleted under the lock: once it is let go, a new download of the same name may
  // begin in it.
  auto taken = slot.with_lock([&slot](std::optional<PendingDownload>& content)
                                  -> std::expected<std::filesystem::path, std::string> {
    if (!content) return std::unexpected(std::string(kNoDownload));
    PendingDownload download = *std::exchange(content, std::nullopt);
    const auto size = downloaded_size(download.path);
    const bool complete = size && *size != 0 && *size == download.received &&
                          (download.total == 0 || download.total == download.received);
    if (!complete) {
      remove_quietly(download.path);
      return std::unexpected(std::string("incomplete download"));
    }
    ++slot.running_installs[download.path];
    return std::move(download.path);
  });
  if (!taken) return std::unexpected(taken.error());
  return *std::move(taken);
}

framework::Reply run_installer(PulvikSlot& slot, const std::filesystem::path& path,
                               std::string_view /*kind*/) {
  const auto status = platform::run_and_wait(silent_installer_start(path));
  // While the installer ran, the page may have begun a download of the same name in this very
  // file, or even taken it for an install of its own; the file then stays for them. Checked
  // under the lock so no begin slips in between. A poisoned slot holds no download anyone can
  // go on with.
  const auto kept = slot.with_lock([&](std::optional<PendingDownload>& content) {
    bool others = false;
    if (auto running = slot.running_installs.find(path); running != slot.running_installs.end()) {
      others = --running->second > 0;
      if (!others) slot.running_installs.erase(running);
    }
    // An installer that could not be started leaves its file on disk.
    if (status && !others && (!content || content->path != path)) remove_quietly(path);
  });
  if (!status) return std::unexpected(status.error());
  if (!kept) remove_quietly(path);
  // Ended by a signal, there is no exit code to hand on; -1 reads as a failure to the page.
  return install_result(status->code.value_or(-1));
}

void ombel_pulvik_install(PulvikSlot& slot, std::optional<std::string> kind,
                          const SpawnBlocking& spawn_blocking, framework::ReplySink answer) {
  auto path = take_complete_download(slot);
  if (!path) {
    answer(std::unexpected(path.error()));
    return;
  }
  // The slot is app state, owned elsewhere; the worker keeps it alive (when so owned) until the
  // installer's file has been dealt with.
  spawn_blocking([&slot, keep = slot.weak_from_this().lock(), path = std::move(*path),
                  kind = std::move(kind).value_or("")] { return run_installer(slot, path, kind); },
                 std::move(answer));
}

}  // namespace pulvik
