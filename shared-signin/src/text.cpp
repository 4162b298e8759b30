/*
 * Checks and trims UTF-8 text one code point at a time. decode_front judges whether the bytes are
 * well formed; decode_back only finds where the last code point starts and leaves the judging to
 * decode_front. The public functions move on by the lengths these return, and trimming gives a
 * view into the caller's bytes, not a copy.
 */
#include "shared-signin/src/text.h"

#include <cstdint>
#include <optional>

namespace shared_signin {
namespace {

// Decodes one code point at the front of `text`; gives it and its length in bytes.
struct Decoded {
  char32_t cp;
  std::size_t len;
};

std::optional<Decoded> decode_front(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    // For C2 A0, cp starts as 2 and the loop below makes it (2 << 6) | 0x20 = 0xA0.
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // min catches overlong forms: C0 80 decodes to 0, which is below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, len};
}

// Decodes the code point that ends `text`, walking back over continuation bytes.
std::optional<Decoded> decode_back(std::string_view text) {
  std::size_t start = text.size();
  for (int i = 0; i < 4 && start > 0; ++i) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  auto d = decode_front(text.substr(start));
  // The length must reach the end exactly: for "A" followed by a stray 0x80 the walk stops at "A",
  // whose length of 1 leaves a byte over.
  if (!d || start + d->len != text.size()) return std::nullopt;
  return d;
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    auto d = decode_front(text);
    if (!d) return false;
    text.remove_prefix(d->len);
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  while (auto d = decode_front(text)) {
    if (!is_white_space(d->cp)) break;
    text.remove_prefix(d->len);
  }
  // Text that was all white space is empty by now, and decode_back gives none for it.
  while (auto d = decode_back(text)) {
    if (!is_white_space(d->cp)) break;
    text.remove_suffix(d->len);
  }
  return text;
}

}  // namespace shared_signin
