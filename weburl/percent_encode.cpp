/*
 * Escapes and unescapes bytes as %XX: encoding appends to the caller's string and asks an
 * EncodeSet about each byte, while decoding builds a new string and has no failure result.
 */
#include "weburl/percent_encode.h"

namespace weburl {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void percent_encode_append(std::string& out, char c, const EncodeSet& set) {
  const auto b = static_cast<unsigned char>(c);
  if (set.contains(b)) {
    // High four bits first: byte 0xE9, when in the set, takes kHex[14] and kHex[9] and comes out
    // as "%E9".
    const char encoded[3] = {'%', kHex[b >> 4], kHex[b & 15]};
    out.append(encoded, 3);
  } else {
    out.push_back(c);
  }
}

void percent_encode_append(std::string& out, std::string_view input, const EncodeSet& set) {
  std::size_t plain = 0;  // start of the run of bytes that need no encoding
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (set.contains(static_cast<unsigned char>(input[i]))) {
      out.append(input.substr(plain, i - plain));
      percent_encode_append(out, input[i], set);
      plain = i + 1;
    }
  }
  // If the last byte was encoded, plain equals input.size() and substr gives an empty view, so
  // nothing is added.
  out.append(input.substr(plain));
}

std::string percent_decode(std::string_view input) {
  std::string out;
  if (input.find('%') == std::string_view::npos) return out.assign(input);
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size()) {
      const int hi = hex_value(input[i + 1]);
      const int lo = hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // With the loop's ++i this steps past all three characters, so decoded output is not
        // decoded again: "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(input[i]);
  }
  return out;
}

}  // namespace weburl
