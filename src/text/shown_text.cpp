#include "src/text/shown_text.h"

#include "weburl/utf8.h"

namespace text {

std::string utf8_lossy(std::string_view bytes) { return weburl::to_valid_utf8(bytes); }

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string ascii_lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace text
