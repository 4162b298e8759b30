// The two download slots: where a page's installer download is written and tracked.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// One download in progress: the file that chunks are appended to, the size the page announced
// (0 when none) and the bytes written completely so far.
struct PendingDownload {
  std::filesystem::path path;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
};

// A lock over an optional download, with the folder its files go to. A failure that escapes
// while the lock is held leaves the content in doubt, so the slot refuses every later use.
class DownloadSlot {
 public:
  DownloadSlot(const DownloadSlot&) = delete;
  DownloadSlot& operator=(const DownloadSlot&) = delete;

  // Runs use(std::optional<PendingDownload>&) under the lock and gives back its result, or
  // "state poisoned" without running it. An exception escaping use poisons the slot and
  // propagates.
  template <class Use>
  auto with_lock(Use&& use)
      -> std::expected<std::invoke_result_t<Use, std::optional<PendingDownload>&>, std::string> {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::unexpected(std::string(kPoisoned));
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Use, std::optional<PendingDownload>&>>) {
        use(content_);
        return {};
      } else {
        return use(content_);
      }
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  // The slot's folder inside the user's private folder of the temporary folder, made and
  // checked; or why it cannot be used.
  std::expected<std::filesystem::path, std::string> folder() const;

  static constexpr std::string_view kPoisoned = "state poisoned";

 protected:
  explicit DownloadSlot(std::string_view folder_name) : folder_name_(folder_name) {}

 private:
  std::string folder_name_;
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<PendingDownload> content_;
};

// The shell's own update installer.
struct UpdateSlot : DownloadSlot {
  UpdateSlot() : DownloadSlot("ombel-update") {}
};

// A program from the app store. An install's worker holds on to the slot it clears up in, so
// it may outlive the command that started it.
struct PulvikSlot : DownloadSlot, std::enable_shared_from_this<PulvikSlot> {
  PulvikSlot() : DownloadSlot("ombel-pulvik") {}

  // Installers still running, per file: a file taken twice (the page began the same name again
  // and installed it while the first installer ran) goes only once both have ended. Touched
  // only under the slot's lock.
  std::map<std::filesystem::path, int> running_installs;
};

inline constexpr std::string_view kNoDownload = "no download in progress";

// The size of a finished download's file: only a regular file of the user's, never a link's
// target, counts. Nothing when there is no such file.
std::optional<std::uint64_t> downloaded_size(const std::filesystem::path& path);

// Text form of bytes that should be UTF-8: each invalid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path as the text a page is shown.
std::string path_text(const std::filesystem::path& path);

// Checks the name, creates (or cuts to 0) its file in the slot's folder and makes it the slot's
// download. Answers the file's path.
std::expected<nlohmann::json, std::string> begin_download(DownloadSlot& slot,
                                                          std::string_view filename,
                                                          std::optional<std::uint64_t> total);

// Decodes a chunk and appends it to the slot's file under the lock. Gives the download's new
// figures.
std::expected<PendingDownload, std::string> append_chunk(DownloadSlot& slot, std::string_view data);

// ombel_pulvik_begin(slot, "filename", "total"?) -> path text
std::expected<nlohmann::json, std::string> ombel_pulvik_begin(PulvikSlot& slot,
                                                              std::string_view filename,
                                                              std::optional<std::uint64_t> total);

// ombel_pulvik_chunk(slot, "data") -> received
std::expected<nlohmann::json, std::string> ombel_pulvik_chunk(PulvikSlot& slot,
                                                              std::string_view data);

// ombel_pulvik_cancel(slot) -> null; the dropped download's file is deleted.
std::expected<nlohmann::json, std::string> ombel_pulvik_cancel(PulvikSlot& slot);
