// A plain base64 encoder for tests, benchmarks and fuzz targets: the text a page would send, to
// feed the program's decoder. Padded with "="; with `line` set, "\r\n" after every `line`
// characters, as mail encoders break it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

inline std::string encode_base64(std::string_view bytes, std::size_t line = 0) {
  std::string out;
  out.reserve(bytes.size() / 3 * 4 + (line ? bytes.size() / line * 2 : 0) + 8);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t g = static_cast<unsigned char>(bytes[i]) << 16 |
                            static_cast<unsigned char>(bytes[i + 1]) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kBase64Alphabet[(g >> shift) & 63];
    if (line && (i / 3 + 1) % (line / 4) == 0) out += "\r\n";
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t g = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) g |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kBase64Alphabet[(g >> 18) & 63];
    out += kBase64Alphabet[(g >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(g >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}
