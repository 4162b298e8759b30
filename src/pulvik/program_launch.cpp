/*
 * Starts the program at a path, or one picked from the folder at that path, by handing it to
 * explorer.exe. The text loses its outer quotes and must pass the name and NUL tests before the
 * disk is consulted. In a folder, all candidate executables are collected and the least in
 * component order is taken, so the choice does not depend on the order in which the system lists
 * them.
 */
#include "src/pulvik/program_launch.h"

#include <algorithm>
#include <vector>

#include "platform/process.h"
#include "src/pulvik/path_text.h"
#include "src/pulvik/unicode_lower.h"
#include "src/text/shown_text.h"

namespace pulvik {

namespace {

bool is_separator(char c, HostPlatform host) {
  return c == '/' || (host == HostPlatform::windows && c == '\\');
}

// Empty parts are skipped, so doubled, leading and trailing separators make no difference:
// "/a//b/" and "a/b" give the same parts.
std::vector<std::string_view> components(std::string_view path, HostPlatform host) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t start = i;
    while (i < path.size() && !is_separator(path[i], host)) ++i;
    if (i > start) parts.push_back(path.substr(start, i - start));
    while (i < path.size() && is_separator(path[i], host)) ++i;
  }
  return parts;
}

}  // namespace

// Continues from where the listing stands and uses it up, so repeated calls yield one match after
// another until none is left. Lower case serves only the tests; the returned path keeps the name's
// own spelling.
std::optional<std::filesystem::path> next_program_exe(platform::FolderListing& listing) {
  while (const auto name = listing.next_name()) {
    const std::string lowered = unicode_lower(text::utf8_lossy(*name));
    // Both usual uninstaller namings, "uninstall.exe" and "unins000.exe", begin so.
    if (lowered.ends_with(".exe") && !lowered.starts_with("unins")) {
      return listing.folder() / path_of_text(*name);
    }
  }
  return std::nullopt;
}

// Comparing by component puts "a/x" before "a b/x", because "a" is a prefix of "a b". Comparing
// whole texts would reverse them, as a space sorts below "/".
bool program_path_less(std::string_view a, std::string_view b, HostPlatform host) {
  const auto left = components(a, host);
  const auto right = components(b, host);
  // string_view compares through char_traits<char>, which orders by unsigned byte value.
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

framework::Reply ombel_pulvik_launch(std::string_view path) {
  while (path.starts_with('"')) path.remove_prefix(1);
  while (path.ends_with('"')) path.remove_suffix(1);
  const std::string lowered = unicode_lower(path);
  // Checked before the disk is touched: nothing outside the platform's programs is started.
  if (lowered.find("ombel") == std::string::npos && lowered.find("امبلک") == std::string::npos) {
    return std::unexpected(std::string("not a Ombel program"));
  }
  // A NUL would cut the path short at the system call, after the name test saw the whole text.
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("not installed"));
  }
  const std::filesystem::path target = path_of_text(path);
  const auto kind = platform::followed_kind(target);
  if (!kind) return std::unexpected(std::string("not installed"));

  // A target that is not a folder is passed on as it is; the .exe and uninstaller tests apply only
  // to names found in a folder.
  std::filesystem::path program = target;
  if (*kind == platform::TargetKind::folder) {
    auto listing = platform::FolderListing::open(target);
    if (!listing) return std::unexpected(listing.error());
    std::vector<std::filesystem::path> found;
    while (auto exe = next_program_exe(*listing)) found.push_back(std::move(*exe));
    if (found.empty()) return std::unexpected(std::string("no program in this folder"));
    // The empty case has returned above, so min_element has an element to point to.
    program = *std::min_element(found.begin(), found.end(), [](const auto& x, const auto& y) {
      return program_path_less(argument_of_path(x), argument_of_path(y));
    });
  }
  const auto started = platform::spawn_detached({
      .program = "explorer.exe",
      .args = {argument_of_path(program)},
      .stdin_mode = platform::Stdio::inherit,
      .stdout_mode = platform::Stdio::inherit,
      .stderr_mode = platform::Stdio::inherit,
  });
  // Covers only the start of explorer.exe, which then opens the program itself; a null reply does
  // not show that the program ran.
  if (!started) return std::unexpected(started.error());
  return nullptr;
}

}  // namespace pulvik
