// Percent-encode sets of the URL Standard, and percent-encoding/decoding of bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace weburl {

// One bit per byte value: set means "encode this byte".
class EncodeSet {
 public:
  constexpr bool contains(unsigned char b) const { return (bits_[b >> 6] >> (b & 63)) & 1; }
  constexpr EncodeSet with(std::string_view chars) const {
    EncodeSet s = *this;
    for (char c : chars) s.add(static_cast<unsigned char>(c));
    return s;
  }
  static constexpr EncodeSet c0_control() {
    EncodeSet s;
    for (unsigned b = 0; b < 0x20; ++b) s.add(static_cast<unsigned char>(b));
    for (unsigned b = 0x7f; b < 0x100; ++b) s.add(static_cast<unsigned char>(b));
    return s;
  }

 private:
  constexpr void add(unsigned char b) { bits_[b >> 6] |= std::uint64_t{1} << (b & 63); }
  std::array<std::uint64_t, 4> bits_{};
};

inline constexpr EncodeSet kC0ControlSet = EncodeSet::c0_control();
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
inline constexpr EncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.with("'");
inline constexpr EncodeSet kPathSet = kQuerySet.with("?^`{}");
inline constexpr EncodeSet kUserinfoSet = kPathSet.with("/:;=@[\\]|");
inline constexpr EncodeSet kComponentSet = kUserinfoSet.with("$%&+,");

// Appends `input` to `out`, writing every byte in `set` as %XX (upper-case hex).
// Input is UTF-8, so non-ASCII code points come out as their encoded bytes.
void percent_encode_append(std::string& out, std::string_view input, const EncodeSet& set);
void percent_encode_append(std::string& out, char c, const EncodeSet& set);

// Replaces each valid %XX with its byte; other '%' stay as they are.
std::string percent_decode(std::string_view input);

}  // namespace weburl
