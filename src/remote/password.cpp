#include "src/remote/password.h"

#include <array>

namespace remote {
namespace {

constexpr std::array<std::string_view, 6> forbidden = {
    "\"", "'", "\u2018", "\u2019", "\u201A", "\u201B",
};

std::size_t count_chars(std::string_view utf8) {
  std::size_t chars = 0;
  for (char c : utf8) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return chars;
}

}  // namespace

bool is_acceptable_password(std::string_view password) {
  if (password.size() > max_password_bytes) return false;
  if (count_chars(password) < min_password_chars) return false;
  for (std::string_view mark : forbidden) {
    if (password.find(mark) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace remote
