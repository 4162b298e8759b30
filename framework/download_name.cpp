#include "framework/download_name.h"

namespace framework {
namespace {

// Leaves room for " (9999)" and the engine's own suffix for a file being written within the
// usual 255-byte limit of a file name.
constexpr std::size_t kMaxNameBytes = 200;

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    name += byte < 0x20 || byte == 0x7f ? '_' : c;
  }
  // No hidden files and no names that the shell or a file manager shows as blank.
  const auto start = name.find_first_not_of(". \t");
  if (start == std::string::npos) return "download";
  name.erase(0, start);
  while (!name.empty() && is_space(name.back())) name.pop_back();
  if (name.size() > kMaxNameBytes) {
    const auto dot = name.rfind('.');
    const std::size_t ext_size = dot != std::string::npos && dot > 0 ? name.size() - dot : 0;
    const std::string ext = ext_size <= 32 ? name.substr(name.size() - ext_size) : "";
    name = std::string(utf8_prefix(name, kMaxNameBytes - ext.size())) + ext;
  }
  return name;
}

std::string numbered_download_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const auto dot = name.rfind('.');
  const std::size_t stem = dot != std::string_view::npos && dot > 0 ? dot : name.size();
  return std::string(name.substr(0, stem)) + " (" + std::to_string(n) + ")" +
         std::string(name.substr(stem));
}

}  // namespace framework
