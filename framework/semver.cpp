/*
 * Parses version text into three numbers and two identifier lists, and writes such a value back as
 * text. parse_semver cuts off the build part, then the pre-release part, and reads the numbers
 * from what is left before it checks the suffixes. The first piece that fails ends the parse, and
 * its message is passed up unchanged.
 */
#include "framework/semver.h"

#include <charconv>

namespace framework {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::unexpected<SemVerError> fail(std::string message) {
  return std::unexpected(SemVerError{std::move(message)});
}

// what only names the field in error texts. "0" passes, while "01" is refused for its leading
// zero.
std::expected<std::uint64_t, SemVerError> parse_number(std::string_view text,
                                                       std::string_view what) {
  if (text.empty()) return fail("empty " + std::string(what) + " version");
  for (char c : text) {
    if (!is_digit(c)) {
      return fail("invalid character '" + std::string(1, c) + "' in " + std::string(what) +
                  " version");
    }
  }
  if (text.size() > 1 && text.front() == '0') {
    return fail("leading zero in " + std::string(what) + " version");
  }
  std::uint64_t value = 0;
  // Only digits get this far, so the failure left is overflow: 18446744073709551615 still fits,
  // one more does not.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) {
    return fail(std::string(what) + " version does not fit in 64 bits");
  }
  return value;
}

// Splits a pre-release or build suffix into its identifiers. Numeric pre-release
// identifiers may not have leading zeros; build identifiers may.
std::expected<std::vector<std::string>, SemVerError> parse_identifiers(std::string_view text,
                                                                       bool pre_release) {
  const std::string_view what = pre_release ? "pre-release" : "build";
  std::vector<std::string> identifiers;
  while (true) {
    const auto dot = text.find('.');
    // Without a dot, find gives npos and substr returns the whole rest, which is the last
    // identifier.
    const std::string_view id = text.substr(0, dot);
    // Also catches a trailing dot: for "a." the second round starts with empty text.
    if (id.empty()) return fail("empty " + std::string(what) + " identifier");
    bool numeric = true;
    for (char c : id) {
      if (!is_identifier_char(c)) {
        return fail("invalid character '" + std::string(1, c) + "' in " + std::string(what) +
                    " identifier");
      }
      numeric = numeric && is_digit(c);
    }
    // Only all-digit identifiers are held to this: in a pre-release "0" and "0a" pass and "01"
    // fails, while a build part may hold "01".
    if (pre_release && numeric && id.size() > 1 && id.front() == '0') {
      return fail("leading zero in numeric pre-release identifier");
    }
    identifiers.emplace_back(id);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return identifiers;
}

}  // namespace

std::string SemVer::to_string() const {
  std::string text =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  auto append = [&text](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The lead character stands before the first identifier only, so {"rc", "1"} after '-' gives
      // "-rc.1" and an empty list adds nothing.
      text += i == 0 ? lead : '.';
      text += ids[i];
    }
  };
  append('-', pre_release);
  append('+', build);
  return text;
}

std::expected<SemVer, SemVerError> parse_semver(std::string_view text) {
  if (text.empty()) return fail("empty version");
  std::string_view build_text;
  bool has_build = false;
  // The build part must go first because it may contain hyphens. In "1.0.0+a-b" a search for '-'
  // first would take "b" as the pre-release and leave "1.0.0+a" as the numbers.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    build_text = text.substr(plus + 1);
    text = text.substr(0, plus);
    // The flag tells "1.0.0+" from "1.0.0": both have empty build text, but the first must fail on
    // its empty identifier.
    has_build = true;
  }
  std::string_view pre_text;
  bool has_pre = false;
  // Only the first hyphen splits; "1.0.0-a-b" has the single identifier "a-b".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    pre_text = text.substr(dash + 1);
    text = text.substr(0, dash);
    has_pre = true;
  }

  SemVer version;
  std::uint64_t* const fields[] = {&version.major, &version.minor, &version.patch};
  const std::string_view names[] = {"major", "minor", "patch"};
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) {
      return fail("expected major.minor.patch");
    }
    auto number = parse_number(text.substr(0, dot), names[i]);
    if (!number) return std::unexpected(number.error());
    *fields[i] = *number;
    text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  }
  if (has_pre) {
    auto ids = parse_identifiers(pre_text, true);
    if (!ids) return std::unexpected(ids.error());
    version.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build_text, false);
    if (!ids) return std::unexpected(ids.error());
    version.build = std::move(*ids);
  }
  return version;
}

}  // namespace framework
