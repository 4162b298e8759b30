// The window group: monitors, the cursor and the geometry and states of a
// window. Each command is about the window named by the optional "label"
// argument, or else the calling one.
#include <cmath>

#include "framework/plugins/groups.h"
#include "framework/plugins/plugin_args.h"

namespace framework {
namespace {

using Facts = std::expected<WindowFacts, std::string>;

// A command answered from one look at the window.
template <class Pick>
GroupCommand from_facts(Pick pick) {
  // The returned handler owns a copy of pick, so it stays usable after from_facts has returned.
  // pick runs only once both lookups have succeeded, and what it returns becomes the JSON answer:
  // a bool such as f.focused reaches the page as true or false.
  return [pick](Invoke invoke) {
    ArgReader args(invoke);
    auto window = plugin_args::target_window(args, invoke);
    if (!window) return void(invoke.reject(window.error()));
    // The first star opens the expected, the second follows the pointer in it; the check above
    // must come first, since reading the value of a failed expected is undefined.
    auto facts = invoke.app->desktop().window_facts(**window);
    if (!facts) return void(invoke.reject(facts.error()));
    invoke.resolve(pick(*facts));
  };
}

// No monitor is a successful answer of null, not a rejection. The null is spelled as a json value
// so that both arms of the conditional have one type.
nlohmann::json monitor_or_null(const std::optional<MonitorInfo>& monitor) {
  return monitor ? to_json(*monitor) : nlohmann::json(nullptr);
}

void available_monitors(Invoke invoke) {
  auto monitors = invoke.app->desktop().monitors();
  if (!monitors) return void(invoke.reject(monitors.error()));
  // Starting from array() makes an empty monitor list answer as []; a default-constructed json
  // would answer null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& monitor : *monitors) list.push_back(to_json(monitor));
  invoke.resolve(std::move(list));
}

void primary_monitor(Invoke invoke) {
  // Two layers come back: the outer one says whether the query worked, the inner one whether there
  // is such a monitor. Only a failed query rejects; a missing monitor resolves with null.
  auto monitor = invoke.app->desktop().primary_monitor();
  if (!monitor) return void(invoke.reject(monitor.error()));
  invoke.resolve(monitor_or_null(*monitor));
}

void current_monitor(Invoke invoke) {
  ArgReader args(invoke);
  auto window = plugin_args::target_window(args, invoke);
  if (!window) return void(invoke.reject(window.error()));
  auto monitor = invoke.app->desktop().current_monitor(**window);
  if (!monitor) return void(invoke.reject(monitor.error()));
  invoke.resolve(monitor_or_null(*monitor));
}

// optional_f64 has three outcomes: an error, no value, or a number. The middle one is turned into
// an error here, so callers see only a number or a text to reject with. Without "y" in the
// arguments, that text is built from "missing required key y".
Arg<double> required_coordinate(const ArgReader& args, const Invoke& invoke, std::string_view key) {
  auto value = args.optional_f64(key);
  if (!value) return std::unexpected(value.error());
  if (!*value) {
    return std::unexpected(args.invalid_args_text(
        key, "command " + invoke.command + " missing required key " + std::string(key)));
  }
  // One star opens the expected, the other the optional; both were checked above.
  return **value;
}

void monitor_from_point(Invoke invoke) {
  ArgReader args(invoke);
  // x is settled before y is read, so a call that lacks both hears about x alone.
  auto x = required_coordinate(args, invoke, "x");
  if (!x) return void(invoke.reject(x.error()));
  auto y = required_coordinate(args, invoke, "y");
  if (!y) return void(invoke.reject(y.error()));
  auto monitors = invoke.app->desktop().monitors();
  if (!monitors) return void(invoke.reject(monitors.error()));
  // floor rounds towards negative infinity, while a bare cast would cut towards zero. At x = -0.5
  // the point becomes -1, not 0, so it is not taken for the first column of a monitor that starts
  // at 0; 10.9 becomes 10.
  const PhysicalPosition point{static_cast<std::int64_t>(std::floor(*x)),
                               static_cast<std::int64_t>(std::floor(*y))};
  invoke.resolve(monitor_or_null(monitor_at(*monitors, point)));
}

void cursor_position(Invoke invoke) {
  auto position = invoke.app->desktop().cursor_position();
  if (!position) return void(invoke.reject(position.error()));
  invoke.resolve(to_json(*position));
}

void get_all_windows(Invoke invoke) {
  nlohmann::json labels = nlohmann::json::array();
  for (const auto& window : invoke.app->windows()) labels.push_back(window->label());
  invoke.resolve(std::move(labels));
}

void internal_toggle_maximize(Invoke invoke) {
  ArgReader args(invoke);
  auto window = plugin_args::target_window(args, invoke);
  if (!window) return void(invoke.reject(window.error()));
  auto done = invoke.app->desktop().toggle_maximize(**window);
  if (!done) return void(invoke.reject(done.error()));
  // The command reports only that the toggle went through; a page that wants the new state has to
  // ask is_maximized.
  invoke.resolve(nullptr);
}

// system is kept as a view, so its characters must outlive the handler. The string literals passed
// in the table below do.
GroupCommand mobile_only(std::string_view system) {
  // Rejects without reading the arguments, so even a wrong "label" gets this same text.
  return [system](Invoke invoke) { invoke.reject(mobile_only_text(invoke.command, system)); };
}

}  // namespace

// The views are copied into strings because they are joined with +. For "activity_name" and
// "Android" the text starts with "`activity_name` only means something on Android".
std::string mobile_only_text(std::string_view command, std::string_view system) {
  return "`" + std::string(command) + "` only means something on " + std::string(system) +
         "; a desktop window has none";
}

CommandGroup window_command_group() {
  using F = const WindowFacts&;
  // Every from_facts entry queries the window anew on each call, so answers to two commands, say
  // inner_position and inner_size, can come from different moments. The bool pickers need no
  // wrapping, because resolve takes a json and the conversion happens there.
  return CommandGroup{
      .name = "window",
      .commands =
          {
              {"activity_name", mobile_only("Android")},
              {"scene_identifier", mobile_only("iOS")},
              {"available_monitors", available_monitors},
              {"current_monitor", current_monitor},
              {"primary_monitor", primary_monitor},
              {"monitor_from_point", monitor_from_point},
              {"cursor_position", cursor_position},
              {"get_all_windows", get_all_windows},
              {"internal_toggle_maximize", internal_toggle_maximize},
              {"inner_position", from_facts([](F f) { return to_json(f.inner_position); })},
              {"outer_position", from_facts([](F f) { return to_json(f.outer_position); })},
              {"inner_size", from_facts([](F f) { return to_json(f.inner_size); })},
              {"outer_size", from_facts([](F f) { return to_json(f.outer_size); })},
              {"scale_factor", from_facts([](F f) { return nlohmann::json(f.scale_factor); })},
              {"theme", from_facts([](F f) { return nlohmann::json(theme_name(f.theme)); })},
              {"title", from_facts([](F f) { return nlohmann::json(f.title); })},
              {"is_always_on_top", from_facts([](F f) { return f.always_on_top; })},
              {"is_closable", from_facts([](F f) { return f.closable; })},
              {"is_decorated", from_facts([](F f) { return f.decorated; })},
              {"is_enabled", from_facts([](F f) { return f.enabled; })},
              {"is_focused", from_facts([](F f) { return f.focused; })},
              {"is_fullscreen", from_facts([](F f) { return f.fullscreen; })},
              {"is_maximizable", from_facts([](F f) { return f.maximizable; })},
              {"is_maximized", from_facts([](F f) { return f.maximized; })},
              {"is_minimizable", from_facts([](F f) { return f.minimizable; })},
              {"is_minimized", from_facts([](F f) { return f.minimized; })},
              {"is_resizable", from_facts([](F f) { return f.resizable; })},
              {"is_visible", from_facts([](F f) { return f.visible; })},
          },
  };
}

}  // namespace framework
