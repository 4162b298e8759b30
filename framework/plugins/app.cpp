// The app group: the application's identity and the framework's version.
#include <cstdlib>

#include "framework/events.h"
#include "framework/plugins/groups.h"
#include "framework/plugins/plugin_args.h"
#include "framework/version.h"

namespace framework {
namespace {

// The first variable found wins, so with both APPIMAGE and SNAP set the answer is "appimage". The
// test is only for a null pointer, so a variable set to an empty text counts as well.
void bundle_type(Invoke invoke) {
  // Only a packaging that announces itself can be told apart at run time.
  if (std::getenv("APPIMAGE")) return void(invoke.resolve("appimage"));
  if (std::getenv("FLATPAK_ID")) return void(invoke.resolve("flatpak"));
  if (std::getenv("SNAP")) return void(invoke.resolve("snap"));
  // None of the variables is set: the page gets null, not an error.
  invoke.resolve(nullptr);
}

void identifier(Invoke invoke) { invoke.resolve(invoke.app->info().identifier); }
void name(Invoke invoke) { invoke.resolve(invoke.app->info().name); }
void version(Invoke invoke) { invoke.resolve(invoke.app->info().version); }
void framework_version_query(Invoke invoke) { invoke.resolve(std::string(framework_version)); }
void supports_multiple_windows(Invoke invoke) { invoke.resolve(true); }

// App events reach the page like any other event; the ids are the page's
// listener ids.
void register_listener(Invoke invoke) {
  ArgReader args(invoke);
  auto event = args.required_string("event");
  if (!event) return void(invoke.reject(event.error()));
  // The name is checked before the listener is added, so a refused name leaves no listener behind.
  // The id answered next is the one the page hands back to `remove_listener`.
  if (auto valid = check_event_name(*event); !valid) return void(invoke.reject(valid.error()));
  invoke.resolve(invoke.webview->add_page_listener(*event));
}

void remove_listener(Invoke invoke) {
  ArgReader args(invoke);
  auto event = args.required_string("event");
  if (!event) return void(invoke.reject(event.error()));
  auto id = plugin_args::required_u64(args, invoke.command, "id");
  if (!id) return void(invoke.reject(id.error()));
  invoke.webview->remove_page_listener(*event, *id);
  invoke.resolve(nullptr);
}

// Stops at the first window that fails and returns its error; windows already changed are not put
// back. If the second of three fails, the first stays changed and the third is untouched.
Status each_window(const Invoke& invoke, bool visible) {
  for (const auto& window : invoke.app->windows()) {
    if (auto done = invoke.app->desktop().set_window_visible(*window, visible); !done) return done;
  }
  // An empty Status is success, also when the app has no windows at all.
  return {};
}

void app_show(Invoke invoke) {
  auto done = each_window(invoke, true);
  if (!done) return void(invoke.reject(done.error()));
  invoke.resolve(nullptr);
}

void app_hide(Invoke invoke) {
  auto done = each_window(invoke, false);
  if (!done) return void(invoke.reject(done.error()));
  invoke.resolve(nullptr);
}

// An absent theme compares unequal to both names and fails the last test too, so `theme` stays
// empty and is passed on as "no theme chosen". Any other text, such as "Dark", is rejected, since
// the comparison is exact.
void set_app_theme(Invoke invoke) {
  ArgReader args(invoke);
  auto name = args.optional_string("theme");
  if (!name) return void(invoke.reject(name.error()));
  std::optional<Theme> theme;
  if (*name == "dark") {
    theme = Theme::dark;
  } else if (*name == "light") {
    theme = Theme::light;
  } else if (*name) {
    return void(invoke.reject(args.invalid_args_text(
        "theme", "unknown variant `" + **name + "`, expected `light` or `dark`")));
  }
  auto done = invoke.app->desktop().set_app_theme(theme);
  if (!done) return void(invoke.reject(done.error()));
  invoke.resolve(nullptr);
}

// Stands behind three names in the table below; the command's own name in the text tells the page
// which one it called.
void macos_only(Invoke invoke) { invoke.reject(macos_only_text(invoke.command)); }

}  // namespace

// Outside the unnamed namespace because groups.h declares it and the menu group uses it as well.
std::string macos_only_text(std::string_view command) {
  return "`" + std::string(command) + "` is only available on macOS";
}

CommandGroup app_command_group() {
  return CommandGroup{
      .name = "app",
      .commands =
          {
              {"bundle_type", bundle_type},
              {"identifier", identifier},
              {"name", name},
              {"version", version},
              {"framework_version", framework_version_query},
              {"supports_multiple_windows", supports_multiple_windows},
              {"register_listener", register_listener},
              {"remove_listener", remove_listener},
              {"app_show", app_show},
              {"app_hide", app_hide},
              {"set_app_theme", set_app_theme},
              {"set_dock_visibility", macos_only},
              {"fetch_data_store_identifiers", macos_only},
              {"remove_data_store", macos_only},
          },
  };
}

}  // namespace framework
