#include "src/remote/engine_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace remote {
namespace {

const std::uint8_t* bytes_of(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// A negative code point marks an ill-formed sequence.
template <typename Visit>
void for_each_code_point(std::string_view text, Visit visit) {
  const std::uint8_t* bytes = bytes_of(text);
  const std::size_t length = text.size();
  std::size_t i = 0;
  while (i < length) {
    const std::size_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (!visit(c, start, i)) return;
  }
}

}  // namespace

std::string decode_engine_output(std::string_view bytes) {
  std::string decoded;
  decoded.reserve(bytes.size());
  std::size_t first = std::string::npos;  // start of the first non-white character
  std::size_t end = 0;                    // end of the last non-white character
  for_each_code_point(bytes, [&](UChar32 c, std::size_t, std::size_t) {
    if (c < 0) c = 0xFFFD;
    if (!u_isUWhiteSpace(c) && first == std::string::npos) first = decoded.size();
    std::uint8_t unit[U8_MAX_LENGTH];
    std::size_t n = 0;
    U8_APPEND_UNSAFE(unit, n, c);
    decoded.append(reinterpret_cast<const char*>(unit), n);
    if (!u_isUWhiteSpace(c)) end = decoded.size();
    return true;
  });
  if (first == std::string::npos) return {};
  return decoded.substr(first, end - first);
}

std::string_view trim_leading_white_space(std::string_view text) {
  std::size_t first = text.size();
  for_each_code_point(text, [&](UChar32 c, std::size_t start, std::size_t) {
    if (c >= 0 && u_isUWhiteSpace(c)) return true;
    first = start;
    return false;
  });
  return text.substr(first);
}

bool is_valid_utf8(std::string_view text) {
  bool valid = true;
  for_each_code_point(text, [&](UChar32 c, std::size_t, std::size_t) {
    valid = c >= 0;
    return valid;
  });
  return valid;
}

}  // namespace remote
