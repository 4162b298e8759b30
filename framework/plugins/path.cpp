// The path group: path text operations and the user's base directories.
#include <filesystem>

#include "framework/plugins/groups.h"
#include "framework/plugins/path_ops.h"
#include "framework/plugins/plugin_args.h"

namespace framework {
namespace {

using plugin_args::required_strings;

// Shared ending for the commands whose operation may have no answer. An empty optional becomes a
// rejection with the fixed `failure` text, so the caller can tell "no result" from an empty
// string.
void answer_text(const Invoke& invoke, std::optional<std::string> text, std::string_view failure) {
  if (!text) return void(invoke.reject(std::string(failure)));
  invoke.resolve(std::move(*text));
}

void basename(Invoke invoke) {
  ArgReader args(invoke);
  auto path = args.required_string("path");
  if (!path) return void(invoke.reject(path.error()));
  auto ext = args.optional_string("ext");
  if (!ext) return void(invoke.reject(ext.error()));
  // A missing `ext` is passed on as "", which path_ops::basename takes to mean that nothing is
  // stripped.
  answer_text(invoke, path_ops::basename(*path, ext->value_or("")), "Couldn't get the basename");
}

void dirname(Invoke invoke) {
  ArgReader args(invoke);
  auto path = args.required_string("path");
  if (!path) return void(invoke.reject(path.error()));
  answer_text(invoke, path_ops::dirname(*path), "Couldn't get the parent directory");
}

void extname(Invoke invoke) {
  ArgReader args(invoke);
  auto path = args.required_string("path");
  if (!path) return void(invoke.reject(path.error()));
  answer_text(invoke, path_ops::extname(*path), "Couldn't get the extension of the file");
}

void is_absolute(Invoke invoke) {
  ArgReader args(invoke);
  auto path = args.required_string("path");
  if (!path) return void(invoke.reject(path.error()));
  invoke.resolve(path_ops::is_absolute(*path));
}

void join(Invoke invoke) {
  ArgReader args(invoke);
  auto paths = required_strings(args, "paths");
  if (!paths) return void(invoke.reject(paths.error()));
  // An empty list is accepted here and resolves to ".", because the joined text is empty and
  // normalizes to that.
  invoke.resolve(path_ops::join(*paths));
}

void normalize(Invoke invoke) {
  ArgReader args(invoke);
  auto path = args.required_string("path");
  if (!path) return void(invoke.reject(path.error()));
  invoke.resolve(path_ops::normalize(*path));
}

void resolve(Invoke invoke) {
  ArgReader args(invoke);
  auto paths = required_strings(args, "paths");
  if (!paths) return void(invoke.reject(paths.error()));
  // The error_code overload of current_path reports failure instead of throwing, for example when
  // the working directory has been deleted. "/" then stands in, so the answer is still absolute.
  std::string cwd = "/";
  std::error_code error;
  if (auto current = std::filesystem::current_path(error); !error) cwd = current.string();
  invoke.resolve(path_ops::resolve(*paths, cwd));
}

// Turns a directory given by number or name, plus an optional path below it, into one path. Each
// failed check rejects and returns at once, so the invoke is answered a single time.
void resolve_directory(Invoke invoke) {
  ArgReader args(invoke);
  auto directory = args.required_value("directory");
  if (!directory) return void(invoke.reject(directory.error()));
  std::optional<path_ops::BaseDirectory> base;
  // Signed and unsigned integers are both tested because the JSON value may hold either. Values
  // such as -1, 2.5 or true match neither branch and leave `base` empty, so they share the
  // rejection below with 0, 24 and unknown names.
  if (directory->is_number_unsigned() ||
      (directory->is_number_integer() && directory->get<std::int64_t>() >= 0)) {
    base = path_ops::base_directory_from_number(directory->get<std::uint64_t>());
  } else if (directory->is_string()) {
    base = path_ops::base_directory_from_name(directory->get_ref<const std::string&>());
  }
  if (!base) {
    return void(invoke.reject(args.invalid_args_text(
        "directory", "unknown base directory " + arg_text::unexpected(*directory) +
                         ", expected a number from 1 to 23 or a directory name")));
  }
  auto path = args.optional_string("path");
  if (!path) return void(invoke.reject(path.error()));
  // The environment is gathered anew on each call, so an edit to user-dirs.dirs shows in the next
  // answer. Without an app the identifier is "", which makes the app_* directories fail while
  // others, such as home, still resolve.
  auto resolved = path_ops::resolve_base_directory(
      *base, path_ops::current_directory_env(invoke.app ? invoke.app->info().identifier : ""));
  if (!resolved) return void(invoke.reject(resolved.error()));
  auto inside = path_ops::inside_directory(*resolved, path->value_or(""));
  if (!inside) return void(invoke.reject(inside.error()));
  invoke.resolve(std::move(*inside));
}

}  // namespace

// The handlers have internal linkage, so this table is what makes them reachable; a new handler
// needs a row here.
CommandGroup path_command_group() {
  return CommandGroup{
      .name = "path",
      .commands =
          {
              {"basename", basename},
              {"dirname", dirname},
              {"extname", extname},
              {"is_absolute", is_absolute},
              {"join", join},
              {"normalize", normalize},
              {"resolve", resolve},
              {"resolve_directory", resolve_directory},
          },
  };
}

}  // namespace framework
