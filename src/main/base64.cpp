#include "src/main/base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr std::uint8_t kSkip = 0x40;
constexpr std::uint8_t kEnd = 0x41;
constexpr std::uint8_t kBad = 0x42;

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kBad);
  for (int i = 0; i < 26; ++i) {
    values['A' + i] = static_cast<std::uint8_t>(i);
    values['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<std::uint8_t>(52 + i);
  values['+'] = 62;
  values['/'] = 63;
  values['\t'] = kSkip;
  values['\n'] = kSkip;
  values['\r'] = kSkip;
  values[' '] = kSkip;
  values['='] = kEnd;
  return values;
}

constexpr std::array<std::uint8_t, 256> kValues = make_values();

// Each character's value moved to its place in a 24-bit group; anything that is not an
// alphabet character sets bit 24, so one test over four ORed lookups finds it.
constexpr std::array<std::uint32_t, 256> make_shifted(int shift) {
  std::array<std::uint32_t, 256> shifted{};
  for (int i = 0; i < 256; ++i) {
    shifted[i] = kValues[i] < 64 ? std::uint32_t{kValues[i]} << shift : 1u << 24;
  }
  return shifted;
}

constexpr auto kAt18 = make_shifted(18);
constexpr auto kAt12 = make_shifted(12);
constexpr auto kAt6 = make_shifted(6);
constexpr auto kAt0 = make_shifted(0);

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t bound = n / 4 * 3 + 3;
  bool bad = false;
  std::string out;
  out.resize_and_overwrite(bound, [&](char* buffer, std::size_t) {
    auto* dst = reinterpret_cast<unsigned char*>(buffer);
    std::size_t written = 0;
    std::uint16_t acc = 0;
    unsigned pending = 0;
    std::size_t i = 0;
    while (i < n) {
      // Whole groups of four alphabet characters, taken while no bits are pending, give the
      // same three bytes as the bit-by-bit rule below, only faster.
      while (pending == 0 && i + 8 <= n) {
        const std::uint32_t first =
            kAt18[in[i]] | kAt12[in[i + 1]] | kAt6[in[i + 2]] | kAt0[in[i + 3]];
        const std::uint32_t second =
            kAt18[in[i + 4]] | kAt12[in[i + 5]] | kAt6[in[i + 6]] | kAt0[in[i + 7]];
        if ((first | second) >> 24) break;
        dst[written] = static_cast<unsigned char>(first >> 16);
        dst[written + 1] = static_cast<unsigned char>(first >> 8);
        dst[written + 2] = static_cast<unsigned char>(first);
        dst[written + 3] = static_cast<unsigned char>(second >> 16);
        dst[written + 4] = static_cast<unsigned char>(second >> 8);
        dst[written + 5] = static_cast<unsigned char>(second);
        written += 6;
        i += 8;
      }
      while (pending == 0 && i + 4 <= n) {
        const std::uint32_t group =
            kAt18[in[i]] | kAt12[in[i + 1]] | kAt6[in[i + 2]] | kAt0[in[i + 3]];
        if (group >> 24) break;
        dst[written] = static_cast<unsigned char>(group >> 16);
        dst[written + 1] = static_cast<unsigned char>(group >> 8);
        dst[written + 2] = static_cast<unsigned char>(group);
        written += 3;
        i += 4;
      }
      if (i >= n) break;
      const std::uint8_t v = kValues[in[i++]];
      if (v < 64) {
        acc = static_cast<std::uint16_t>(acc * 64 + v);
        if (pending < 2) {
          pending += 6;
        } else {
          pending -= 2;
          dst[written++] = static_cast<unsigned char>(acc >> pending);
        }
      } else if (v == kSkip) {
        continue;
      } else if (v == kEnd) {
        break;
      } else {
        bad = true;
        return std::size_t{0};
      }
    }
    return written;
  });
  if (bad) return std::unexpected(std::string("bad base64"));
  return out;
}
