#include "shared-signin/src/signout_marker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <limits>
#include <string>

#include "shared-signin/src/text.h"

namespace shared_signin {

std::optional<std::int64_t> parse_signed_out_at(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  text = trim_unicode_whitespace(text);
  // from_chars takes "-" but not "+"; either sign must be followed by a digit.
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  const std::size_t digits_at = !plus && text.starts_with('-') ? 1 : 0;
  if (text.size() <= digits_at || text[digits_at] < '0' || text[digits_at] > '9') {
    return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
  const std::string path = (dir / kSignoutMarkerName).string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string text;
  char buf[256];
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (failed) return 0;
  return parse_signed_out_at(text).value_or(0);
}

std::int64_t next_signed_out_at(std::int64_t now, std::int64_t previous) {
  if (previous == std::numeric_limits<std::int64_t>::max()) return previous;
  return std::max(now, previous + 1);
}

bool write_signed_out_at(const std::filesystem::path& dir, std::int64_t stamp) {
  const std::string path = (dir / kSignoutMarkerName).string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = std::to_string(stamp) + "\n";
  std::string_view rest = text;
  bool ok = true;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace shared_signin
