#include "src/main/downloads/installer_name.h"

#include <array>

namespace ombel::downloads {

namespace {

constexpr std::size_t kMaxNameBytes = 128;

bool is_kept(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::expected<std::string, std::string> check_installer_name(std::string_view name) {
  if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  std::string cleaned;
  for (const char c : name) {
    if (is_kept(c)) cleaned.push_back(c);
  }
  const auto first = cleaned.find_first_not_of('.');
  if (first == std::string::npos) {
    cleaned.clear();
  } else {
    cleaned = cleaned.substr(first, cleaned.find_last_not_of('.') - first + 1);
  }
  if (cleaned.empty() || cleaned.size() > kMaxNameBytes) {
    return std::unexpected(std::string("bad installer name"));
  }
  std::string lowered = cleaned;
  for (char& c : lowered) c = ascii_lower(c);
  constexpr std::array<std::string_view, 4> kEndings = {".exe", ".msi", ".appimage", ".deb"};
  for (const auto ending : kEndings) {
    if (lowered.ends_with(ending)) return cleaned;
  }
  return std::unexpected(std::string("unsupported installer kind"));
}

}  // namespace ombel::downloads
