// The window, web view, app and path groups on a real window: sizes, states,
// monitors, refusals, and what no page may call, asked of the desktop.
#include <cstdlib>

#include "tests/gui/plugins/scenario.h"

namespace plugins_check {
namespace {

// Asks a real window about its state through the page API, then changes app-wide state through the
// desktop directly. The page reads the size and the unmaximized state before it toggles, and
// afterwards polls, because the window manager maximizes in its own time. Calls that must be
// refused are mixed in, and the script carries on after them because attempt records errors as
// results. The direct calls wait until the page has reported, so the theme and visibility they
// change cannot disturb its answers.
constexpr std::string_view window_script = R"js(
  await attempt("title", "plugin:window|title");
  await attempt("inner_size", "plugin:window|inner_size");
  await attempt("outer_size", "plugin:window|outer_size");
  await attempt("inner_position", "plugin:window|inner_position");
  await attempt("scale", "plugin:window|scale_factor");
  await attempt("theme", "plugin:window|theme");
  await attempt("visible", "plugin:window|is_visible");
  await attempt("decorated", "plugin:window|is_decorated");
  await attempt("resizable", "plugin:window|is_resizable");
  await attempt("minimized", "plugin:window|is_minimized");
  await attempt("maximized_before", "plugin:window|is_maximized");
  await attempt("toggle", "plugin:window|internal_toggle_maximize");
  await until("maximized_after", "plugin:window|is_maximized", {}, (v) => v === true);
  await until("maximized_size", "plugin:window|inner_size", {}, (v) => v.width > 900);
  await attempt("monitors", "plugin:window|available_monitors");
  await attempt("primary", "plugin:window|primary_monitor");
  await attempt("current", "plugin:window|current_monitor");
  await attempt("at_point", "plugin:window|monitor_from_point", { x: 640, y: 512 });
  await attempt("off_screen", "plugin:window|monitor_from_point", { x: 5000, y: 5000 });
  await attempt("cursor", "plugin:window|cursor_position");
  await attempt("windows", "plugin:window|get_all_windows");
  await attempt("activity", "plugin:window|activity_name");
  await attempt("close", "plugin:window|close");
  await attempt("webviews", "plugin:webview|get_all_webviews");
  await attempt("identifier", "plugin:app|identifier");
  await attempt("name", "plugin:app|name");
  await attempt("version", "plugin:app|version");
  await attempt("framework_version", "plugin:app|framework_version");
  await attempt("join", "plugin:path|join", { paths: ["/usr", "lib", "..", "share"] });
  await attempt("app_data", "plugin:path|resolve_directory", { directory: "app_data", path: "x" });
  await attempt("tray", "plugin:tray|new", {});
  report();
)js";

// Answers go through ok_of, which records a failure itself when a call gave none; expected
// refusals are compared as whole entries, so a call that unexpectedly succeeds fails too.
void check_window(const json& r, const framework::AppInfo& info) {
  expect_eq(ok_of(r, "title"), "plugins check", "title");
  // This is the inner size the harness creates the window with.
  expect_eq(ok_of(r, "inner_size"), json{{"width", 640}, {"height", 480}}, "inner size");
  const json outer = ok_of(r, "outer_size");
  expect(outer["width"] >= 640 && outer["height"] >= 480, "outer size holds the inner", outer);
  // The window manager chooses the place, so just the presence of a coordinate is checked.
  expect(ok_of(r, "inner_position").contains("x"), "inner position", r["inner_position"]);
  expect_eq(ok_of(r, "scale"), 1.0, "scale factor");
  expect_eq(ok_of(r, "theme"), "light", "theme");
  expect_eq(ok_of(r, "visible"), true, "visible");
  expect_eq(ok_of(r, "decorated"), true, "decorated");
  expect_eq(ok_of(r, "resizable"), true, "resizable");
  expect_eq(ok_of(r, "minimized"), false, "minimized");
  expect_eq(ok_of(r, "maximized_before"), false, "not maximized at first");
  expect_eq(ok_of(r, "toggle"), nullptr, "toggle answers null");
  // The page polls for about three seconds and keeps the last answer, so a window that did not
  // maximize in time shows up here as false.
  expect_eq(ok_of(r, "maximized_after"), true, "maximized after the toggle");
  // The bound of 900 lies between the 640 the window starts with and the monitor's 1280, so
  // passing it proves a real resize and not just a changed flag.
  expect(ok_of(r, "maximized_size")["width"] > 900, "a maximized window is wider",
         r["maximized_size"]);
  const json monitors = ok_of(r, "monitors");
  expect(monitors.is_array() && monitors.size() == 1, "one monitor", monitors);
  // Indexing an empty constant array is undefined, so the comparisons below need at least one
  // monitor.
  if (monitors.is_array() && !monitors.empty()) {
    expect_eq(monitors[0]["size"], json{{"width", 1280}, {"height", 1024}}, "monitor size");
    expect_eq(monitors[0]["position"], json{{"x", 0}, {"y", 0}}, "monitor position");
    expect_eq(ok_of(r, "primary"), monitors[0], "primary monitor");
    expect_eq(ok_of(r, "current"), monitors[0], "current monitor");
    // The page asked at 640, 512, the middle of a 1280 by 1024 monitor.
    expect_eq(ok_of(r, "at_point"), monitors[0], "monitor at a point");
  }
  // A point outside the monitor, here 5000, 5000, is answered with null and is not an error.
  expect_eq(ok_of(r, "off_screen"), nullptr, "no monitor off screen");
  expect(ok_of(r, "cursor").contains("x"), "cursor position", r["cursor"]);
  expect_eq(ok_of(r, "windows"), json{"main"}, "window labels");
  expect_eq(r["activity"],
            json{{"err",
                  "`plugin:window|activity_name` only means something on Android; a desktop "
                  "window has none"}},
            "activity name");
  // The refusal also keeps the window open for the calls that follow.
  expect_eq(r["close"], json{{"err", "Command plugin:window|close not allowed by ACL"}},
            "a command outside the default group");
  expect_eq(ok_of(r, "webviews"), json{{{"label", "main"}, {"windowLabel", "main"}}}, "webviews");
  expect_eq(ok_of(r, "identifier"), info.identifier, "identifier");
  expect_eq(ok_of(r, "name"), info.name, "name");
  expect_eq(ok_of(r, "version"), info.version, "version");
  expect_eq(ok_of(r, "framework_version"), "1.0.0", "framework version");
  // The ".." cancels "lib", so the path is normalised and not merely joined.
  expect_eq(ok_of(r, "join"), "/usr/share", "path join");
  // With XDG_DATA_HOME at /d and the identifier io.a, the expected path is /d/io.a/x. The variable
  // has to be set, as a string cannot be built from a null pointer.
  expect_eq(ok_of(r, "app_data"),
            std::string(std::getenv("XDG_DATA_HOME")) + "/" + info.identifier + "/x",
            "app data directory");
  expect_eq(r["tray"], json{{"err", "plugin tray not found"}}, "tray group");
}

// What no page may call, asked of the desktop directly.
void check_app_wide(framework::Desktop& desktop, framework::Window& window) {
  // Queries the window afresh on each call, so every check sees the state after the change before
  // it. A failed query reads as default facts.
  const auto facts = [&] {
    return desktop.window_facts(window).value_or(framework::WindowFacts{});
  };
  expect(desktop.set_app_theme(framework::Theme::dark).has_value(), "dark theme set");
  expect(facts().theme == framework::Theme::dark, "the window reads the dark theme");
  // An empty theme removes the override, after which the window must read light again, as it did
  // when the page asked.
  expect(desktop.set_app_theme(std::nullopt).has_value(), "theme reset");
  expect(facts().theme == framework::Theme::light, "the system theme is back");
  // The left side runs first, so the facts are read after the change and not at all if it failed.
  expect(desktop.set_window_visible(window, false).has_value() && !facts().visible, "hidden");
  expect(desktop.set_window_visible(window, true).has_value() && facts().visible, "shown again");
}

}  // namespace

GUI_SCENARIO(Scenario, window){
    .script = [] { return std::string(window_script); },
    .check =
        [](const json& results, framework::Invoke& invoke, const framework::AppInfo& info) {
          // The page's replies are already complete here, and the second check leaves the window
          // visible and the theme reset.
          check_window(results, info);
          check_app_wide(invoke.app->desktop(), *invoke.window());
        },
};

}  // namespace plugins_check
