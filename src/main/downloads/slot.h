// A download slot's public face: the lock over one download and the folder its file goes to,
// as the app-store library uses it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace ombel::downloads {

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

}  // namespace ombel::downloads
