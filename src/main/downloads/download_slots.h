// Writing a page's installer download into a slot: begin, chunk and the app store's commands.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/reply.h"
#include "src/main/downloads/slot.h"

namespace ombel::downloads {

// Checks the name, creates (or cuts to 0) its file in the slot's folder and makes it the slot's
// download. Answers the file's path.
framework::Reply begin_download(DownloadSlot& slot, std::string_view filename,
                                std::optional<std::uint64_t> total);

// Decodes a chunk and appends it to the slot's file under the lock. Gives the download's new
// figures.
std::expected<PendingDownload, std::string> append_chunk(DownloadSlot& slot, std::string_view data);

// ombel_pulvik_begin(slot, "filename", "total"?) -> path text
framework::Reply ombel_pulvik_begin(PulvikSlot& slot, std::string_view filename,
                                    std::optional<std::uint64_t> total);

// ombel_pulvik_chunk(slot, "data") -> received
framework::Reply ombel_pulvik_chunk(PulvikSlot& slot, std::string_view data);

// ombel_pulvik_cancel(slot) -> null; the dropped download's file is deleted.
framework::Reply ombel_pulvik_cancel(PulvikSlot& slot);

}  // namespace ombel::downloads
