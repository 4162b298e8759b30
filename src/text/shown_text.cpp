#include "src/text/shown_text.h"

#include "weburl/utf8.h"
#ifdef _WIN32
#include "platform/win32_text.h"
#endif

namespace text {

std::string utf8_lossy(std::string_view bytes) { return weburl::to_valid_utf8(bytes); }

#ifdef _WIN32
// Windows paths are UTF-16: unpaired surrogates become U+FFFD.
std::string path_text(const std::filesystem::path& path) {
  return platform::win32::to_utf8(path.native());
}
#else
std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }
#endif

std::string ascii_lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace text
