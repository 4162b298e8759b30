#include "src/main/downloads/slot.h"

#include "platform/files.h"

namespace ombel::downloads {

std::expected<std::filesystem::path, std::string> DownloadSlot::folder() const {
  return platform::private_temp_subfolder(folder_name_);
}

std::optional<std::uint64_t> downloaded_size(const std::filesystem::path& path) {
  auto file = platform::open_user_file(path, platform::FileAccess::read);
  if (!file) return std::nullopt;
  auto size = file->size();
  return size ? std::optional(*size) : std::nullopt;
}

}  // namespace ombel::downloads
