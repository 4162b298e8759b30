// decode_base64 against a plain bit-by-bit decoder of the same rules, and on the encoding of
// the input itself, which must come back whole.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "src/main/downloads/base64.h"
#include "tests/support/base64_encode.h"

namespace {

using ombel::downloads::decode_base64;
std::optional<std::string> reference_decode(std::string_view text) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') break;
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto decoded = decode_base64(input);
  const auto expected = reference_decode(input);
  fuzz_check(decoded.has_value() == expected.has_value(), "fails exactly when the rules say");
  if (decoded) fuzz_check(*decoded == *expected, "same bytes as the plain decoder");
  if (!decoded) fuzz_check(decoded.error() == "bad base64", "error text", decoded.error());

  const auto round_trip = decode_base64(encode_base64(input));
  fuzz_check(round_trip.has_value() && *round_trip == input, "encoding decodes to the input");
  return 0;
}
