#include "shared-signin/src/url/handoff_url.h"

#include "shared-signin/src/net/http_client.h"
#include "shared-signin/src/text.h"

namespace shared_signin {

std::string normalize_next_path(std::string_view text) {
  text = trim_unicode_whitespace(text);
  if (auto sep = text.find("://"); sep != std::string_view::npos) text.remove_prefix(sep + 3);
  // Whatever comes before the first "/", "?" or "#" is a host (or a relative segment): dropped.
  const auto start = text.find_first_of("/?#");
  if (start == std::string_view::npos) return "/";
  std::string path(text.substr(start));
  if (path.front() != '/') path.insert(0, "/");
  // A leading "//" would make the next target another host; so would "/\" (a URL parser reads
  // "\" as "/" in https addresses) and slashes with a tab or line end between them (it drops
  // those). The whole run becomes one "/".
  const auto rest = path.find_first_not_of("/\\\t\n\r");
  if (rest == std::string::npos) return "/";
  path.replace(0, rest, "/");
  return path;
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string session_url(std::string_view ticket, std::string_view next_path) {
  return std::string(SIGNIN_ORIGIN) +
         "/api/sso/session?ticket=" + percent_encode_component(ticket) +
         "&next=" + percent_encode_component(next_path);
}

}  // namespace shared_signin
