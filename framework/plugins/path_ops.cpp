/*
 * Splits, cleans and joins POSIX paths as plain text, and builds a desktop user's base directories
 * on top of those operations. The text functions never touch the disk: they cut a path into
 * components and rebuild it, with normalize as the common last step of join and resolve. For base
 * directories, current_directory_env first gathers variables, user-dirs.dirs and the executable's
 * folder into a DirectoryEnv. resolve_base_directory then works from that struct alone, so it can
 * be run with a made-up environment. Its result is the base that inside_directory extends with a
 * relative path.
 */
#include "framework/plugins/path_ops.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace framework::path_ops {
namespace {

// Drops the empty pieces that leading, trailing and doubled slashes leave: "/a//b/" gives "a" and
// "b". Whether the path was absolute is lost, so callers that care must test it themselves. The
// views point into the caller's text and must not outlive it.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Stops at one character so that "///" becomes "/" and not "", which dirname would otherwise treat
// as an empty path.
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// One row of the table that serves number, name and reverse lookups.
struct DirectoryName {
  BaseDirectory directory;
  std::string_view name;
};

// A new enumerator needs a row here and a larger array size, or the lookups will not find it. The
// size must equal the number of rows: spare elements would be zero-filled and match the number 0
// and the empty name.
constexpr std::array<DirectoryName, 23> directory_names = {{
    {BaseDirectory::audio, "audio"},
    {BaseDirectory::cache, "cache"},
    {BaseDirectory::config, "config"},
    {BaseDirectory::data, "data"},
    {BaseDirectory::local_data, "local_data"},
    {BaseDirectory::document, "document"},
    {BaseDirectory::download, "download"},
    {BaseDirectory::picture, "picture"},
    {BaseDirectory::public_share, "public"},
    {BaseDirectory::video, "video"},
    {BaseDirectory::resource, "resource"},
    {BaseDirectory::temp, "temp"},
    {BaseDirectory::app_config, "app_config"},
    {BaseDirectory::app_data, "app_data"},
    {BaseDirectory::app_local_data, "app_local_data"},
    {BaseDirectory::app_cache, "app_cache"},
    {BaseDirectory::app_log, "app_log"},
    {BaseDirectory::desktop, "desktop"},
    {BaseDirectory::executable, "executable"},
    {BaseDirectory::font, "font"},
    {BaseDirectory::home, "home"},
    {BaseDirectory::runtime, "runtime"},
    {BaseDirectory::template_dir, "template"},
}};

// Directories come without a trailing slash.
std::string directory_text(std::string_view path) {
  std::string out = normalize(path);
  // normalize keeps a trailing slash, so it is taken off here; "/" alone must survive.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// An XDG variable counts only when it holds an absolute path.
std::optional<std::string> absolute_variable(const DirectoryEnv& env, std::string_view name) {
  auto it = env.variables.find(name);
  if (it == env.variables.end() || !is_absolute(it->second)) return std::nullopt;
  return it->second;
}

// The variable wins when it is absolute; otherwise the default is placed under home. With home
// "/home/u" and ".config" the result is "/home/u/.config".
std::string xdg_home(const DirectoryEnv& env, std::string_view variable,
                     std::string_view home_relative) {
  if (auto value = absolute_variable(env, variable)) return directory_text(*value);
  return directory_text(join({env.home, std::string(home_relative)}));
}

// Looks up a folder the user can rename. Desktop alone has a fallback below home; for the others a
// missing entry is an error that carries the directory's table name.
std::expected<std::string, std::string> user_dir(const DirectoryEnv& env, std::string_view key,
                                                 BaseDirectory directory) {
  if (auto it = env.user_dirs.find(key); it != env.user_dirs.end()) return it->second;
  if (directory == BaseDirectory::desktop) return join({env.home, "Desktop"});
  return std::unexpected("the " + std::string(base_directory_name(directory)) +
                         " directory is not configured on this system");
}

}  // namespace

std::optional<std::string> basename(std::string_view path, std::string_view ext) {
  const auto parts = components(path);
  if (parts.empty()) return std::nullopt;
  std::string_view name = parts.back();
  if (name == "." || name == "..") return std::nullopt;
  // The strict size comparison keeps a name that consists entirely of `ext`: "a.txt" with ".txt"
  // gives "a", but ".txt" with ".txt" stays ".txt".
  if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) {
    name.remove_suffix(ext.size());
  }
  return std::string(name);
}

std::optional<std::string> dirname(std::string_view path) {
  // Trailing slashes go first, so "/a/b/" has the parent "/a" and not "/a/b".
  path = strip_trailing_slashes(path);
  if (path.empty() || path == "/") return std::nullopt;
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(".");
  // For "a//b" the cut at the last slash leaves "a/", which the loop trims to "a". For "/a" it
  // leaves nothing, which means the root.
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

std::optional<std::string> extname(std::string_view path) {
  auto name = basename(path);
  if (!name) return std::nullopt;
  const auto dot = name->rfind('.');
  // A leading dot marks a hidden name and a final dot has nothing after it, so ".bashrc" and "a."
  // both have no extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name->size()) return std::nullopt;
  return name->substr(dot + 1);
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Works as a stack of kept components: a name is pushed and ".." pops the name before it.
// "a/b/../c/" becomes "a/c/". Links on disk are not consulted.
std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing = path.size() > 1 && path.back() == '/';
  std::vector<std::string_view> kept;
  for (auto part : components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A ".." that was itself kept cannot be popped, so "../../a" stays whole. In a relative path
      // with nothing left to pop it is kept: "a/../../b" becomes "../b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;  // above the root is the root
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  // A relative path that cancels out, such as "a/..", becomes "."; this returns before the
  // trailing slash is added, so "a/../" gives "." too.
  if (out.empty()) return ".";
  if (trailing && out != "/") out += '/';
  return out;
}

// An absolute part does not restart the path, unlike in resolve: "a" and "/b" give "a/b".
std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
  std::vector<std::string> taken;
  bool absolute = false;
  // Walks from the right and stops at the first absolute part, since what stands to its left has
  // no effect. "/x", "/b", "c" takes "c", then "/b", and gives "/b/c". Inserting at the front
  // restores the original order.
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    taken.insert(taken.begin(), *it);
    absolute = is_absolute(*it);
  }
  // With no absolute part, or no parts at all, the path starts at `cwd`; the result is absolute
  // only if `cwd` is.
  if (!absolute) taken.insert(taken.begin(), std::string(cwd));
  std::string out = join(taken);
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::optional<BaseDirectory> base_directory_from_number(std::uint64_t number) {
  for (const auto& entry : directory_names) {
    if (static_cast<std::uint64_t>(entry.directory) == number) return entry.directory;
  }
  return std::nullopt;
}

std::optional<BaseDirectory> base_directory_from_name(std::string_view name) {
  for (const auto& entry : directory_names) {
    if (entry.name == name) return entry.directory;
  }
  return std::nullopt;
}

std::string_view base_directory_name(BaseDirectory directory) {
  for (const auto& entry : directory_names) {
    if (entry.directory == directory) return entry.name;
  }
  return "unknown";
}

// Lines that do not fit the expected form are skipped without an error, so one bad line does not
// lose the rest. When a key occurs twice, the later valid line wins.
std::map<std::string, std::string, std::less<>> parse_user_dirs(std::string_view text,
                                                                std::string_view home) {
  std::map<std::string, std::string, std::less<>> dirs;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const auto equals = line.find('=', start);
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(start, equals - start);
    std::string_view value = std::string_view(line).substr(equals + 1);
    // The length test comes first because a lone quote is both the first and last character, and
    // would make the size minus 2 wrap around.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::string path;
    if (value.starts_with("$HOME")) {
      // 5 is the length of "$HOME", so "$HOME/Music" with home "/home/u" gives "/home/u/Music".
      path = std::string(home) + std::string(value.substr(5));
    } else if (is_absolute(value)) {
      path = std::string(value);
    } else {
      continue;  // the file allows only these two forms
    }
    dirs[key] = directory_text(path);
  }
  return dirs;
}

DirectoryEnv current_directory_env(std::string_view identifier) {
  DirectoryEnv env;
  const char* home = std::getenv("HOME");
  // A missing or relative HOME is replaced by "/", so paths built from it remain absolute.
  env.home = home && is_absolute(home) ? home : "/";
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_BIN_HOME",
                           "XDG_RUNTIME_DIR", "TMPDIR"}) {
    if (const char* value = std::getenv(name); value && *value) env.variables[name] = value;
  }
  // The variables must be filled in before this line, because XDG_CONFIG_HOME decides where
  // user-dirs.dirs is read. If the file cannot be opened, `user_dirs` stays empty.
  const std::string config = xdg_home(env, "XDG_CONFIG_HOME", ".config");
  std::ifstream file(config + "/user-dirs.dirs");
  if (file) {
    std::ostringstream text;
    text << file.rdbuf();
    env.user_dirs = parse_user_dirs(text.str(), env.home);
  }
  std::error_code error;
  // On Linux this link names the running program. If it cannot be read, `executable_dir` stays
  // empty and the resource directory later reports an error.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) env.executable_dir = exe.parent_path().string();
  env.identifier = identifier;
  return env;
}

std::expected<std::string, std::string> resolve_base_directory(BaseDirectory directory,
                                                               const DirectoryEnv& env) {
  // The identifier becomes a single folder name. Since join normalizes, "" or "." would yield the
  // shared base itself and ".." its parent, so these are refused, as is a name containing a slash.
  const auto app_dir = [&](std::string base) -> std::expected<std::string, std::string> {
    if (env.identifier.empty() || env.identifier.find('/') != std::string::npos ||
        env.identifier == "." || env.identifier == "..") {
      return std::unexpected(std::string("the application identifier cannot name a folder"));
    }
    return join({std::move(base), env.identifier});
  };
  const std::string config = xdg_home(env, "XDG_CONFIG_HOME", ".config");
  const std::string data = xdg_home(env, "XDG_DATA_HOME", ".local/share");
  const std::string cache = xdg_home(env, "XDG_CACHE_HOME", ".cache");
  using D = BaseDirectory;
  switch (directory) {
    case D::audio:
      return user_dir(env, "XDG_MUSIC_DIR", directory);
    case D::cache:
      return cache;
    case D::config:
      return config;
    case D::data:
    case D::local_data:
      return data;
    case D::document:
      return user_dir(env, "XDG_DOCUMENTS_DIR", directory);
    case D::download:
      return user_dir(env, "XDG_DOWNLOAD_DIR", directory);
    case D::picture:
      return user_dir(env, "XDG_PICTURES_DIR", directory);
    case D::public_share:
      return user_dir(env, "XDG_PUBLICSHARE_DIR", directory);
    case D::video:
      return user_dir(env, "XDG_VIDEOS_DIR", directory);
    case D::template_dir:
      return user_dir(env, "XDG_TEMPLATES_DIR", directory);
    case D::desktop:
      return user_dir(env, "XDG_DESKTOP_DIR", directory);
    case D::resource:
      if (env.executable_dir.empty()) {
        return std::unexpected(std::string("the program's own folder is unknown"));
      }
      return env.executable_dir;
    case D::temp:
      if (auto value = absolute_variable(env, "TMPDIR")) return directory_text(*value);
      return std::string("/tmp");
    case D::app_config:
      return app_dir(config);
    case D::app_data:
    case D::app_local_data:
      return app_dir(data);
    case D::app_cache:
      return app_dir(cache);
    // Logs go under the app's data folder: data "/home/u/.local/share" and identifier "demo" give
    // "/home/u/.local/share/demo/logs". The identifier error must be passed on before `dir` is
    // read.
    case D::app_log: {
      auto dir = app_dir(data);
      if (!dir) return dir;
      return join({*dir, "logs"});
    }
    case D::executable:
      return xdg_home(env, "XDG_BIN_HOME", ".local/bin");
    case D::font:
      return join({data, "fonts"});
    case D::home:
      return directory_text(env.home);
    case D::runtime:
      if (auto value = absolute_variable(env, "XDG_RUNTIME_DIR")) return directory_text(*value);
      return std::unexpected(std::string("the runtime directory is not set (XDG_RUNTIME_DIR)"));
  }
  // Reached when the enum holds a value outside its enumerators; the switch has no default.
  return std::unexpected(std::string("unknown base directory"));
}

std::expected<std::string, std::string> inside_directory(std::string_view base,
                                                         std::string_view path) {
  if (path.empty()) return std::string(base);
  // A page names a place under the directory; it may not leave it.
  bool escapes = is_absolute(path);
  // Refuses a ".." component even where it would cancel out, as in "a/../b". Whole components are
  // compared, so a name like "..a" is accepted.
  for (auto part : components(path)) escapes = escapes || part == "..";
  if (escapes) {
    return std::unexpected("the path must stay inside the directory: " + std::string(path));
  }
  std::string out = join({std::string(base), std::string(path)});
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace framework::path_ops
