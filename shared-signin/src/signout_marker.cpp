/*
 * Reads, advances and writes the sign-out stamp. A marker that cannot be opened, read or parsed
 * counts as 0, so next_signed_out_at can take whatever read_signed_out_at returns. The line feed
 * that write_signed_out_at adds is trimmed again by the parser.
 */
#include "shared-signin/src/signout_marker.h"

#include <charconv>
#include <limits>
#include <string>

#include "platform/files.h"
#include "shared-signin/src/text.h"

namespace shared_signin {

std::optional<std::int64_t> parse_signed_out_at(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  text = trim_unicode_whitespace(text);
  // from_chars takes "-" but not "+"; either sign must be followed by a digit.
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  const std::size_t digits_at = !plus && text.starts_with('-') ? 1 : 0;
  // Rejects an empty text, a lone sign and "+-5", where the minus is left after the plus is
  // removed.
  if (text.size() <= digits_at || text[digits_at] < '0' || text[digits_at] > '9') {
    return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Fails on a number out of range and on leftover characters, as in "12x".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
  // A directory that is not the user's own fails the open, so its marker reads as none.
  auto file = platform::open_user_file(dir / kSignoutMarkerName, platform::FileAccess::read);
  if (!file) return 0;
  const auto text = file->read_at_most(kSignoutMarkerLimit);
  if (!text) return 0;
  return parse_signed_out_at(*text).value_or(0);
}

std::int64_t next_signed_out_at(std::int64_t now, std::int64_t previous) {
  if (previous == std::numeric_limits<std::int64_t>::max()) return previous;
  // With previous 1000 and a clock set back to 900 the result is 1001, so the stamp still grows.
  return std::max(now, previous + 1);
}

bool write_signed_out_at(const std::filesystem::path& dir, std::int64_t stamp) {
  auto file = platform::create_or_cut_user_file(dir / kSignoutMarkerName);
  return file && file->write_all(std::to_string(stamp) + "\n").has_value();
}

}  // namespace shared_signin
