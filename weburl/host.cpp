/*
 * Turns the host text of a URL into its serialized form: a bracketed IPv6 address, a dotted IPv4
 * address, an ASCII domain or an opaque host. parse_host chooses the route by the leading bracket
 * and by `special`. Domains are percent-decoded and passed through domain_to_ascii, which calls
 * ICU for non-ASCII names, and are tested for being IPv4 addresses after that, because decoding
 * and mapping can produce digits and dots. Failures come back as ParseError, and the ICU
 * processor, opened on first use, is the state that calls share.
 */
#include "weburl/host.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "weburl/percent_encode.h"
#include "weburl/utf8.h"

namespace weburl {
namespace {

std::unexpected<ParseError> fail(const char* message) {
  return std::unexpected(ParseError{message});
}

bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Stricter than the set for opaque hosts. Domains are already percent-decoded when tested, so a
// '%' left over is no escape, and control characters are refused here, whereas an opaque host gets
// most of them percent-encoded.
bool is_forbidden_domain(unsigned char c) {
  return is_forbidden_host(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The IPv4 number parser. Values beyond 2^32 are clamped: they fail the range checks either way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  // The prefix picks the radix: "0x1F" and "037" are both 31, while "08" fails because 8 is no
  // octal digit. "0" alone stays decimal, and "0x" with nothing after it is 0, as the digit loop
  // then has nothing to read.
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    const int d = hex_digit(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(d);
    // From 2^32 the next step gives at most 2^32 * 16 + 15, so 64 bits suffice however many digits
    // follow. The loop goes on, so a bad digit further along is still noticed.
    if (value > 0xffffffffULL) value = 0x100000000ULL;
  }
  return value;
}

// Once this is true the host must parse as IPv4, with no way back to a domain. A last field made
// of digits counts even when it is no valid number, so "a.08" is refused instead of being kept as
// a name; "a.0x1" counts through the number parser.
bool ends_in_a_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    s.remove_suffix(1);
    if (s.empty()) return false;  // "." alone was a single empty field
  }
  const std::size_t dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::expected<std::string, ParseError> parse_ipv4(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = s.find('.');
    const std::string_view field = s.substr(0, dot);
    // Tested before the field is stored, so a fifth field fails and does not run past the array.
    if (count == 4) return fail("invalid IPv4 address");
    const auto n = parse_ipv4_number(field);
    if (!n) return fail("invalid IPv4 address");
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  }
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) {
    return fail("invalid IPv4 address");
  }
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xff);
    if (shift) out.push_back('.');
  }
  return out;
}

// Takes the text between the brackets and returns it with brackets. `group` is the next slot to
// fill, and `compress` is the slot after "::", which takes up one slot itself, so it stands for at
// least one zero group.
std::expected<std::string, ParseError> parse_ipv6(std::string_view s) {
  std::array<std::uint16_t, 8> address{};
  std::size_t group = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> int {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : -1;
  };
  const auto bad = [] { return fail("invalid IPv6 address"); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad();
    p += 2;
    compress = ++group;
  }
  while (at(p) != -1) {
    if (group == 8) return bad();
    if (at(p) == ':') {
      if (compress) return bad();
      ++p;
      compress = ++group;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && p < s.size() && hex_digit(s[p]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit(s[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return bad();
      // The digits just read as hex were the first decimal part, so p goes back to read them
      // again. The IPv4 tail fills two groups, hence at most six before it.
      p -= length;
      if (group > 6) return bad();
      int numbers_seen = 0;
      while (at(p) != -1) {
        int v4 = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return bad();
          }
        }
        if (p >= s.size() || !is_digit(s[p])) return bad();
        while (p < s.size() && is_digit(s[p])) {
          const int n = s[p] - '0';
          if (v4 == -1) {
            v4 = n;
          } else if (v4 == 0) {
            // A digit after a leading zero, as in "01", is refused; there is no octal form here,
            // unlike in parse_ipv4.
            return bad();
          } else {
            v4 = v4 * 10 + n;
          }
          if (v4 > 255) return bad();
          ++p;
        }
        // Two decimal parts share one group: 1 and then 2 give 0x0102. `group` therefore moves on
        // after the second and fourth parts.
        address[group] = static_cast<std::uint16_t>(address[group] * 0x100 + v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++group;
      }
      if (numbers_seen != 4) return bad();
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return bad();
    } else if (at(p) != -1) {
      return bad();
    }
    address[group++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the groups read after "::" to the end, last one first, swapping zeros into their
    // place. For "1::2", compress is 2 and group is 3, so the single swap takes address[2] to
    // address[7].
    std::size_t swaps = group - *compress;
    group = 7;
    while (group != 0 && swaps > 0) {
      std::swap(address[group], address[*compress + swaps - 1]);
      --group;
      --swaps;
    }
  } else if (group != 8) {
    return bad();
  }

  // Serialise, compressing the first longest run of two or more zero groups.
  std::size_t best = 8, best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the earlier of two equal runs, and starting from 1 leaves a lone
    // zero group written as "0". With no such run, best stays 8, an index the output loop does not
    // reach.
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best) {
      // Past the start, the group before has already written its own ':', so one more completes
      // the "::".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    const unsigned v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 15;
      if (d || started || shift == 0) {
        out.push_back(kHex[d]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// Letter case and existing escapes are kept. An empty host passes, and basic_parse refuses it for
// special schemes before it calls parse_host.
std::expected<std::string, ParseError> parse_opaque_host(std::string_view s) {
  for (char c : s) {
    if (is_forbidden_host(static_cast<unsigned char>(c))) return fail("invalid domain character");
  }
  std::string out;
  percent_encode_append(out, s, kC0ControlSet);
  return out;
}

// One UTS #46 processor, never closed: threads may still parse while the program exits. ICU's
// processors are immutable, so sharing one is thread-safe.
const UIDNA* uts46() {
  // If opening fails, the null is kept for the life of the process and later non-ASCII names fail
  // as well.
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* p =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? p : nullptr;
  }();
  return idna;
}

// Errors ICU reports that the URL Standard's flags switch off: CheckHyphens=false and
// VerifyDnsLength=false.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::expected<std::string, ParseError> icu_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (!idna) return fail("invalid international domain name");
  // The first size is an estimate. On overflow ICU returns the length it needs, and the second
  // attempt uses that.
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t n =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    // Two channels have to be checked: `status` tells of a failed call, while a name that breaks
    // the IDNA rules shows up in info.errors and leaves `status` a success.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) {
      return fail("invalid international domain name");
    }
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return fail("invalid international domain name");
}

// Code points whose IDNA mapping changed after ICU's Unicode version: mapped here first, so
// that ICU sees what the current table would have made of them.
struct IdnaOverride {
  char32_t code_point;
  std::string_view mapping;  // empty: ignored
};
constexpr IdnaOverride kIdnaOverrides[] = {
#include "weburl/idna_overrides.inc"
};
// The binary search in find_override needs this order; a misplaced entry stops the build instead
// of being missed at run time.
static_assert(std::ranges::is_sorted(kIdnaOverrides, {}, &IdnaOverride::code_point));

const IdnaOverride* find_override(char32_t c) {
  const auto* it = std::ranges::lower_bound(kIdnaOverrides, c, {}, &IdnaOverride::code_point);
  return it != std::end(kIdnaOverrides) && it->code_point == c ? it : nullptr;
}

// Applies kIdnaOverrides to valid UTF-8; returns false when nothing needed changing.
bool apply_overrides(std::string_view s, std::string& out) {
  bool changed = false;
  // End of the input already sent to `out`, so unchanged stretches are copied in one piece and
  // `out` stays untouched without a match.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length n, and 0x7f >> n keeps its payload: five bits for
    // two bytes, four for three, three for four. ASCII is not looked up, so an entry below 0x80
    // would have no effect.
    const std::size_t n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    if (n > 1 && i + n <= s.size()) {
      char32_t c = b & (0x7f >> n);
      for (std::size_t k = 1; k < n; ++k)
        c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
      if (const IdnaOverride* o = find_override(c)) {
        if (!changed) out.reserve(s.size());
        out.append(s.substr(copied, i - copied));
        out.append(o->mapping);
        copied = i + n;
        changed = true;
      }
    }
    i += n;
  }
  if (changed) out.append(s.substr(copied));
  return changed;
}

}  // namespace

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    // All-ASCII input needs no mapping beyond lower case; "xn--" labels pass through whether
    // or not their Punycode decodes (IgnoreInvalidPunycode, which ICU 72 lacks).
    result.assign(domain);
    for (char& c : result) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
  } else {
    if (!is_valid_utf8(domain)) return fail("invalid international domain name");
    std::string mapped;
    auto converted = icu_to_ascii(apply_overrides(domain, mapped) ? mapped : domain);
    if (!converted) return converted;
    result = std::move(*converted);
  }
  // Both checks follow the mapping because it can change the outcome: a soft hyphen is removed,
  // which can leave nothing, and the fullwidth solidus U+FF0F becomes '/'.
  if (result.empty()) return fail("empty host");
  for (char c : result) {
    if (is_forbidden_domain(static_cast<unsigned char>(c))) {
      return fail("invalid domain character");
    }
  }
  return result;
}

std::expected<std::string, ParseError> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (!special) return parse_opaque_host(input);
  // Decoding comes first so that the later checks see the real characters: "%2F" is refused as
  // '/', and "%31" counts as the digit 1. Decoding can also yield invalid UTF-8 from valid input,
  // hence the repair below.
  const std::string decoded = percent_decode(input);
  auto ascii =
      is_valid_utf8(decoded) ? domain_to_ascii(decoded) : domain_to_ascii(to_valid_utf8(decoded));
  if (!ascii) return ascii;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace weburl
