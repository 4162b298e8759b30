// The names under which downloads started by web content are saved.
#pragma once

#include <string>
#include <string_view>

namespace framework {

// A file name made from the name a page or server suggests: one path component, no control
// characters, not hidden; "download" when nothing usable is left.
std::string safe_download_name(std::string_view suggested);

// The n-th candidate for `name` in the download folder: the name itself for 0, then
// "name (1).ext", "name (2).ext", ...
std::string numbered_download_name(std::string_view name, unsigned n);

}  // namespace framework
