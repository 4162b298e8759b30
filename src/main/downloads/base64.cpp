#include "src/main/downloads/base64.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

namespace ombel::downloads {

#endif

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

#if defined(__x86_64__)
// Whole blocks of 32 alphabet characters, 24 bytes each, decoded 32 at a time (after Muła and
// Lemire): stops before the first block holding anything else, which the rules below take
// character by character. Writes 32 bytes per block, so `out` needs 8 to spare. Gives the
// characters taken.
__attribute__((target("avx2"))) std::size_t decode_blocks_avx2(const unsigned char* in,
                                                               std::size_t n, unsigned char* out) {
  // A character is outside the alphabet when the entries of its two nibbles share a bit.
  const __m256i lut_lo =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1a, 0x1b,
                       0x1b, 0x1b, 0x1a, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                       0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a);
  const __m256i lut_hi =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a character for its value, by its high nibble ('/' moved to 1).
  const __m256i lut_roll =
      _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                       -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i low_nibble = _mm256_set1_epi8(0x0f);
  const __m256i slash = _mm256_set1_epi8('/');
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                        1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(chars, 4), low_nibble);
    const __m256i lo = _mm256_and_si256(chars, low_nibble);
    const __m256i check =
        _mm256_and_si256(_mm256_shuffle_epi8(lut_lo, lo), _mm256_shuffle_epi8(lut_hi, hi));
    if (!_mm256_testz_si256(check, check)) break;
    const __m256i roll =
        _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(_mm256_cmpeq_epi8(chars, slash), hi));
    const __m256i values = _mm256_add_epi8(chars, roll);
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, pack), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 4 * 3), bytes);
  }
  return i;
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t bound = n / 4 * 3 + 3;
  constexpr std::size_t kBlockSpare = 8;
  bool bad = false;
  std::string out;
  out.resize_and_overwrite(bound + kBlockSpare, [&](char* buffer, std::size_t) {
    auto* dst = reinterpret_cast<unsigned char*>(buffer);
    std::size_t written = 0;
    std::uint16_t acc = 0;
    unsigned pending = 0;
    std::size_t i = 0;
    while (i < n) {
#if defined(__x86_64__)
      if (kHaveAvx2 && pending == 0 && n - i >= 32) {
        const std::size_t taken = decode_blocks_avx2(in + i, n - i, dst + written);
        i += taken;
        written += taken / 4 * 3;
      }
#endif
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

}  // namespace ombel::downloads
