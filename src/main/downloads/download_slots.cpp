#include "src/main/downloads/download_slots.h"

#include <utility>

#include "platform/files.h"
#include "src/main/downloads/base64.h"
#include "src/main/downloads/installer_name.h"
#include "src/text/shown_text.h"

namespace ombel::downloads {

framework::Reply begin_download(DownloadSlot& slot, std::string_view filename,
                                std::optional<std::uint64_t> total) {
  const auto name = check_installer_name(filename);
  if (!name) return std::unexpected(name.error());
  const auto folder = slot.folder();
  if (!folder) return std::unexpected(folder.error());
  std::filesystem::path path = *folder / *name;
  std::string text = text::path_text(path);
  const auto create_or_cut = [&path]() -> std::expected<void, std::string> {
    auto file = platform::create_or_cut_user_file(path);
    if (!file) return std::unexpected(file.error().text);
    return {};
  };
  // The file is cut under the lock: a chunk of the download held before may be on its way into
  // this very file, and must land either before the cut or not at all.
  auto replaced = slot.with_lock(
      [&](std::optional<PendingDownload>& content) -> std::expected<void, std::string> {
        if (auto made = create_or_cut(); !made) return made;
        // A download held before is only dropped from the slot; its file stays where it is.
        content =
            PendingDownload{.path = std::move(path), .total = total.value_or(0), .received = 0};
        return {};
      });
  if (!replaced) {
    // A poisoned slot still gets its file; no chunk can reach it any more, so no lock is needed.
    if (auto made = create_or_cut(); !made) return std::unexpected(made.error());
    return std::unexpected(replaced.error());
  }
  if (!*replaced) return std::unexpected(replaced->error());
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
        // Never created: a file deleted meanwhile is an error, not a fresh start.
        auto file = platform::open_user_file(content->path, platform::FileAccess::append);
        if (!file) return std::unexpected(file.error().text);
        if (auto written = file->write_all(*bytes); !written) {
          return std::unexpected(written.error());
        }
        content->received += bytes->size();
        return *content;
      });
  if (!appended) return std::unexpected(appended.error());
  return *std::move(appended);
}

framework::Reply ombel_pulvik_begin(PulvikSlot& slot, std::string_view filename,
                                    std::optional<std::uint64_t> total) {
  return begin_download(slot, filename, total);
}

framework::Reply ombel_pulvik_chunk(PulvikSlot& slot, std::string_view data) {
  const auto download = append_chunk(slot, data);
  if (!download) return std::unexpected(download.error());
  return download->received;
}

framework::Reply ombel_pulvik_cancel(PulvikSlot& slot) {
  auto cancelled = slot.with_lock([](std::optional<PendingDownload>& content) {
    if (!content) return;
    platform::remove_entry(content->path);
    content.reset();
  });
  if (!cancelled) return std::unexpected(cancelled.error());
  return nullptr;
}

}  // namespace ombel::downloads
