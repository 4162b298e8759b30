/*
 * Turns URL text into a Record with a state machine that reads bytes from left to right and can
 * resolve against a base Record. preprocess trims and cleans the text; basic_parse does none of
 * that itself, so it has to run on the result. The states share the index p, the token buffer and
 * the special flag, and a state that meets a byte meant for its successor steps p back so that the
 * byte is read again. Host text goes to parse_host, and a failure there or in a state returns a
 * ParseError in place of the partly filled Record.
 */
#include "weburl/url_record.h"

#include "weburl/host.h"
#include "weburl/percent_encode.h"
#include "weburl/utf8.h"

namespace weburl::detail {
namespace {

std::unexpected<ParseError> fail(const char* message) {
  return std::unexpected(ParseError{message});
}

// A scheme without an entry gives nullopt, which compares unequal to any number, so its port is
// kept as written.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace

// Matches lower case alone; kScheme lowers letters as it collects them. The answer decides whether
// a backslash counts as a slash, whether kHost accepts an empty host and which set encodes the
// query.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

namespace {

// Taking int lets kEof (-1) be passed straight in and fail the ranges, with no separate test for
// the end of input.
bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

// Both "C:" and "C|" pass here, while the normalized form below takes "C:" alone. kPath rewrites
// '|' to ':' when it stores the first segment of a file path, so stored paths can be tested with
// the stricter check.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
// The pair must be the whole segment: "C:/x" and "C|" qualify, "C:x" does not, since its third
// byte is no delimiter.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}
// Percent-encoded dots count too, with the hex letter in either case, so "/a/%2E%2e/b" gives "/b"
// just as "/a/../b" does.
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// A path that is not opaque is one string in which each segment carries its leading slash: "/C:/x"
// holds "C:" and "x", and an empty string means no segments. The search starts at index 1 to skip
// the first slash.
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  const std::size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}
bool has_single_segment(std::string_view path) {
  return !path.empty() && path.find('/', 1) == std::string_view::npos;
}

// Drops the last segment by cutting at its slash: "/a/b" becomes "/a", "/a" becomes empty, and an
// empty path stays empty. A file path that is just a drive, such as "/C:", is left alone, so ".."
// cannot climb out of the drive. url.scheme must be set before the call, as the drive rule depends
// on it.
void shorten_path(Record& url) {
  if (url.scheme == "file" && has_single_segment(url.path) &&
      is_normalized_windows_drive_letter(first_segment(url.path))) {
    return;
  }
  const std::size_t slash = url.path.rfind('/');
  if (slash != std::string::npos) url.path.resize(slash);
}

}  // namespace

// The result is a view of either the caller's bytes or `storage`, so both must outlive it;
// `storage` is written just when the text has to change. Trimming at the ends covers the space and
// the control bytes below it, while tab, LF and CR are also taken out of the middle.
std::string_view preprocess(std::string_view input, std::string& storage) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
    input.remove_prefix(1);
  }
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
    input.remove_suffix(1);
  }
  // Bytes decode before anything is removed, so a tab cannot join the halves of a sequence.
  if (!is_valid_utf8(input)) {
    storage = to_valid_utf8(input);
    input = storage;
  }
  bool has_tab_or_newline = false;
  for (char c : input) has_tab_or_newline |= c == '\t' || c == '\n' || c == '\r';
  if (!has_tab_or_newline) return input;
  // Built in a separate string because `input` may already be a view of `storage`, and writing
  // there directly would overwrite bytes still to be read.
  std::string stripped;
  stripped.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') stripped.push_back(c);
  }
  storage = std::move(stripped);
  return storage;
}

namespace {

// File URLs go through kFile, kFileSlash and kFileHost and bypass kAuthority and kPort, which
// leaves them without credentials or a port.
enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

}  // namespace

// `base` may be null, and then input without a scheme fails. kRelative and kRelativeSlash
// dereference it unchecked; this holds because the transitions leading there come after a null
// test, and a new transition must keep to that.
std::expected<Record, ParseError> basic_parse(std::string_view in, const Record* base) {
  Record url;
  State state = State::kSchemeStart;
  // Holds the token in progress: scheme, credentials, host, port digits, path segment or query. It
  // must be empty when a new token starts, since the next state takes what it finds as its own;
  // kFileHost uses this to hand a drive letter on to kPath.
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  bool special = false;
  // Signed, like p, because states step p back: kScheme sets it to -1 to start over, and
  // kSchemeStart can take it there from 0.
  const auto size = static_cast<std::ptrdiff_t>(in.size());
  constexpr int kEof = -1;
  const auto remaining_starts_with = [&](std::ptrdiff_t p, char c) {
    return p + 1 < size && in[static_cast<std::size_t>(p + 1)] == c;
  };
  const auto rest_from = [&](std::ptrdiff_t p) { return in.substr(static_cast<std::size_t>(p)); };
  // Plain stretches of input (no byte the current state reacts to) are taken whole: the run
  // from p up to the first byte in `stops`, or up to a backslash too when `backslash`.
  const auto run_until = [&](std::ptrdiff_t p, std::string_view stops, bool backslash) {
    auto e = static_cast<std::size_t>(p);
    for (; e < in.size(); ++e) {
      const char b = in[e];
      bool stop = backslash && b == '\\';
      for (char s : stops) stop |= b == s;
      if (stop) break;
    }
    return in.substr(static_cast<std::size_t>(p), e - static_cast<std::size_t>(p));
  };

  // No bound in the header, because the end of input is itself a step, seen as c == kEof at p ==
  // size. The exit test comes after the switch, so a state that steps p back at the end gives its
  // successor a turn: for an http URL that stops after the host, kAuthority, kHost, kPathStart and
  // kPath all see kEof, and the last one adds the "/".
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p < size ? static_cast<unsigned char>(in[static_cast<std::size_t>(p)]) : kEof;
    switch (state) {
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buffer.push_back(to_lower(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(to_lower(c));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          special = is_special_scheme(url.scheme);
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (special && base && base->scheme == url.scheme) {
            // With the same special scheme as the base, "http:x" without slashes is still a
            // relative reference.
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with(p, '/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            // No slash after the colon, as in "a:b": the rest is kept as one string, without
            // segments or dot handling.
            url.opaque_path = true;
            state = State::kOpaquePath;
          }
        } else {
          // Neither a scheme byte nor a colon, as in "a/b:c", so what was collected is no scheme
          // and reading starts over. The loop's ++p turns -1 into 0.
          buffer.clear();
          state = State::kNoScheme;
          p = -1;
        }
        break;

      case State::kNoScheme:
        // An opaque base has no segments to resolve against, so a fragment is the one thing that
        // can be put on it: "#x" works, while "x" and empty input fail.
        if (!base || (base->opaque_path && c != '#')) {
          return fail("relative URL without a base");
        }
        if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          special = is_special_scheme(url.scheme);
          url.opaque_path = true;
          url.path = base->path;
          url.query = base->query;
          url.fragment.emplace();
          state = State::kFragment;
        } else if (base->scheme != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        url.scheme = base->scheme;
        special = is_special_scheme(url.scheme);
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          // Starts from the base and drops what the input replaces. With a base path of "/a/b" and
          // a query, "?r" keeps the path, "#f" keeps path and query, and "c" gives "/a/c" without
          // a query. Empty input keeps all of these; the base's fragment is not copied in any
          // case.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // A single slash keeps the base's authority but not its path or query, so "/x" replaces
          // the whole path.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        // Both branches lead to the same state: the number of slashes after a special scheme is
        // not enforced, so none, one or four of them reach kAuthority at the same byte.
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kSpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // The earlier '@' turned out to be part of the credentials, so it is put back in encoded
          // form: "a@b@" before the host gives the user name "a%40b".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // The first colon splits user name from password, and later ones belong to the
            // password. The flag lives outside the loop because credentials may arrive in several
            // pieces, one for each '@'.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_append(password_token_seen ? url.password : url.username, b,
                                  kUserinfoSet);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail("empty host");
          // No further '@' came, so the buffered bytes are host and port. p goes back over them,
          // plus one to offset the loop's ++p, and kHost reads them again. The count is right
          // because "%40" is inserted just before a flush, so buffer holds exactly the bytes since
          // the last '@'.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          const std::string_view run = run_until(p, "@/?#", special);
          buffer.append(run);
          // Leaves p on the run's last byte, and the loop's ++p then reaches the stop byte. The
          // run has at least one byte, since c is not a stop here; otherwise p would move back and
          // the loop would not advance.
          p += static_cast<std::ptrdiff_t>(run.size()) - 1;
        }
        break;

      case State::kHost:
        // Inside brackets a colon belongs to an IPv6 address: in "[::1]:80" the third colon ends
        // the host. The runs below stop at brackets so that this flag gets updated.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail("empty host");
          auto host = parse_host(buffer, special);
          if (!host) return std::unexpected(std::move(host.error()));
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return fail("empty host");
          auto host = parse_host(buffer, special);
          if (!host) return std::unexpected(std::move(host.error()));
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
          const std::string_view run = run_until(p + 1, ":/?#[]", special);
          buffer.append(run);
          p += static_cast<std::ptrdiff_t>(run.size());
        }
        break;

      case State::kPort:
        if (is_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Testing after each digit keeps the value under 655360, so a long string of digits
              // cannot wrap around 32 bits. Leading zeros do not count against it: "0080" is 80.
              if (port > 65535) return fail("invalid port number");
            }
            // A default port is stored as absent, so https with 443 and https with no port give
            // equal results.
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return fail("invalid port number");
        }
        break;

      case State::kFile:
        url.scheme = "file";
        special = true;
        // A file URL has a host even when none is written: empty, not absent. The base's host may
        // replace it here or in kFileSlash.
        url.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            // A drive letter in the input replaces the base path outright: "C:/x" against "/D:/a"
            // gives "/C:/x". The path must be empty for kPath to treat the letter as a drive.
            if (!starts_with_windows_drive_letter(rest_from(p))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            const std::string_view first = first_segment(base->path);
            // A path from the root stays on the base's drive: "/x" against "/C:/a" gives "/C:/x".
            // Input that names its own drive gets no such prefix.
            if (!starts_with_windows_drive_letter(rest_from(p)) &&
                is_normalized_windows_drive_letter(first)) {
              url.path.push_back('/');
              url.path.append(first);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The drive letter quirk: the buffer becomes the first path segment.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host.emplace();
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, true);
            if (!host) return std::unexpected(std::move(host.error()));
            // For a file URL this name equals having no host. Comparing after parse_host means
            // that upper case and percent-encoding are already resolved.
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPathStart:
        // A special URL ends up with at least "/", because kPath runs even at the end of input;
        // others may keep an empty path.
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          // A dot segment in last place leaves a trailing slash: "/a/b/.." gives "/a/". Before
          // another slash nothing is added, since the next segment brings its own.
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path.push_back('/');
          } else if (is_single_dot(buffer) && !slash) {
            url.path.push_back('/');
          } else if (!is_single_dot(buffer)) {
            // Applies to the first segment alone, hence the test for an empty path. The drive
            // checks in shorten_path and kFileSlash look for the ':' form.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path.push_back('/');
            url.path.append(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          }
        } else {
          const std::string_view run = run_until(p, "/?#", special);
          percent_encode_append(buffer, run, kPathSet);
          p += static_cast<std::ptrdiff_t>(run.size()) - 1;
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url.query.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::kFragment;
        } else if (c == ' ') {
          // A space just before the query or fragment would be lost on a round trip.
          const int next = p + 1 < size ? in[static_cast<std::size_t>(p + 1)] : kEof;
          if (next == '?' || next == '#') {
            url.path.append("%20");
          } else {
            url.path.push_back(' ');
          }
        } else if (c != kEof) {
          const std::string_view run = run_until(p, "?# ", false);
          percent_encode_append(url.path, run, kC0ControlSet);
          p += static_cast<std::ptrdiff_t>(run.size()) - 1;
        }
        break;

      case State::kQuery:
        if (c == '#' || c == kEof) {
          // The dereference holds because each transition to kQuery first calls
          // url.query.emplace(); kFragment depends on the same order. A lone "?" therefore gives a
          // query that is present but empty.
          percent_encode_append(*url.query, buffer, special ? kSpecialQuerySet : kQuerySet);
          buffer.clear();
          if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          }
        } else {
          const std::string_view run = run_until(p, "#", false);
          buffer.append(run);
          p += static_cast<std::ptrdiff_t>(run.size()) - 1;
        }
        break;

      case State::kFragment:
        if (c != kEof) {
          // Nothing but the end of input closes a fragment, so the rest is taken at once.
          percent_encode_append(*url.fragment, rest_from(p), kFragmentSet);
          p = size;
        }
        break;
    }
    if (p >= size) break;
  }
  return url;
}

}  // namespace weburl::detail
