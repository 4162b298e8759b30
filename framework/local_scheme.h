// The app's own pages: the asset table served on a scheme of ours, registered
// as secure, at "ombel-app://localhost/<path>".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace framework {

inline constexpr std::string_view local_scheme = "ombel-app";
inline constexpr std::string_view local_origin = "ombel-app://localhost";

// Paths of the app's own, never served from the asset table: the page API posts
// large calls to the first and probes, once per document, with a GET of the second.
inline constexpr std::string_view reserved_path_prefix = "/__shell__/";
inline constexpr std::string_view page_call_path = "/__shell__/invoke";
inline constexpr std::string_view page_call_probe_path = "/__shell__/probe";

// "index.html" or "/index.html" -> "ombel-app://localhost/index.html".
std::string local_page_url(std::string_view path);
// True for addresses on the local origin.
bool is_local_url(std::string_view url);
// The asset path of a local address ("/index.html"); "/" names "/index.html".
// Nothing for another origin or a reserved path.
std::optional<std::string> local_asset_path(std::string_view url);
// A content type from the path's extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace framework
