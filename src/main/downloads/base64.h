// Lenient base64 reader for the chunks that pages hand over.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace ombel::downloads {

// Decodes the standard alphabet; blanks, tabs and line ends are skipped, the first "=" ends the
// input, and a trailing partial group is dropped. Any other byte fails with "bad base64".
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace ombel::downloads
