// The path group's pure parts: POSIX path text operations and the base
// directories of a Linux desktop user.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::path_ops {

// The last component, `ext` taken off its end when it ends with it (and is
// not all of it). Nothing for "", "/", "." and "..".
std::optional<std::string> basename(std::string_view path, std::string_view ext = {});
// "/a/b" -> "/a", "/a" -> "/", "a" -> "."; nothing for "" and "/".
std::optional<std::string> dirname(std::string_view path);
// The last component's extension without the dot: "a.tar.gz" -> "gz";
// nothing for ".bashrc" or "a".
std::optional<std::string> extname(std::string_view path);
bool is_absolute(std::string_view path);
// Lexical: no "." components, ".." taken back where it can be, no repeated
// slashes; a trailing slash stays; "" -> ".".
std::string normalize(std::string_view path);
// The parts joined by "/" (empty parts skipped), normalized.
std::string join(const std::vector<std::string>& parts);
// The absolute path the parts name, the rightmost absolute one first, else
// from `cwd`; normalized, with no trailing slash.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);

// The base directories, by number and by name.
enum class BaseDirectory : std::uint8_t {
  audio = 1,
  cache,
  config,
  data,
  local_data,
  document,
  download,
  picture,
  public_share,
  video,
  resource,
  temp,
  app_config,
  app_data,
  app_local_data,
  app_cache,
  app_log,
  desktop,
  executable,
  font,
  home,
  runtime,
  template_dir,
};
std::optional<BaseDirectory> base_directory_from_number(std::uint64_t number);
// "audio", "cache", ..., "app_log", "desktop", "home", "template".
std::optional<BaseDirectory> base_directory_from_name(std::string_view name);
std::string_view base_directory_name(BaseDirectory directory);

// What the base directories are made from: the process environment, the
// user's user-dirs.dirs and the program's identity.
struct DirectoryEnv {
  std::string home;
  std::map<std::string, std::string, std::less<>> variables;  // XDG_*_HOME, XDG_RUNTIME_DIR, TMPDIR
  std::map<std::string, std::string, std::less<>>
      user_dirs;  // XDG_DOWNLOAD_DIR -> /home/u/Downloads
  std::string executable_dir;
  std::string identifier;
};
// The environment of this process.
DirectoryEnv current_directory_env(std::string_view identifier);
// Lines of user-dirs.dirs: XDG_NAME_DIR="$HOME/Folder" or an absolute path.
std::map<std::string, std::string, std::less<>> parse_user_dirs(std::string_view text,
                                                                std::string_view home);

std::expected<std::string, std::string> resolve_base_directory(BaseDirectory directory,
                                                               const DirectoryEnv& env);
// `base` + a relative `path` that stays inside it.
std::expected<std::string, std::string> inside_directory(std::string_view base,
                                                         std::string_view path);

}  // namespace framework::path_ops
