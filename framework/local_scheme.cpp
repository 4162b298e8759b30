/*
 * Maps between page paths, addresses on the local origin and asset paths, and picks content types.
 * local_asset_path relies on is_local_url before it cuts off the origin.
 */
#include "framework/local_scheme.h"

#include <algorithm>
#include <array>
#include <utility>

namespace framework {

std::string local_page_url(std::string_view path) {
  std::string url(local_origin);
  if (!path.starts_with('/')) url += '/';
  url += path;
  return url;
}

bool is_local_url(std::string_view url) {
  return url.starts_with(local_origin) &&
         (url.size() == local_origin.size() || url[local_origin.size()] == '/');
}

std::optional<std::string> local_asset_path(std::string_view url) {
  if (!is_local_url(url)) return std::nullopt;
  std::string_view path = url.substr(local_origin.size());
  // "/a.js?v=2#top" becomes "/a.js", so the tests below see the bare path.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") return std::string("/index.html");
  if (path.starts_with(reserved_path_prefix)) return std::nullopt;
  return std::string(path);
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  for (const auto& [ext, type] : types) {
    // Only the path's letters are lowered, so table entries must be lower case: "/LOGO.PNG" gives
    // "image/png".
    if (path.size() >= ext.size() &&
        std::equal(ext.begin(), ext.end(), path.end() - ext.size(),
                   [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b + 32 : b); })) {
      return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace framework
