// A window menu built by the page: the bar above the web view, its items'
// shortcuts pressed on the keyboard, and the native side holding that menu.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "framework/menu_model.h"
#include "tests/gui/plugins/scenario.h"

namespace plugins_check {
namespace {

using namespace std::chrono_literals;

// Builds a menu from the page, drives it by keyboard and compares what the page and the native
// side see. The page creates the items, appends them to a submenu, puts that in a menu and shows
// it, then waits until the web view has moved down. It listens for menu events before calling
// ombel_gate_open, whose handler has xdotool press the shortcuts, so that neither event is missed.
// The check runs in the report's handler, while the window and its resources still exist.
constexpr std::string_view menu_script = R"js(
  await until("bare_position", "plugin:webview|webview_position", {}, (v) => v.y === 0);
  const file = (await attempt("file", "plugin:menu|new", { kind: "Submenu", options: { text: "File" } })).ok;
  const open = (await attempt("open", "plugin:menu|new",
      { kind: "MenuItem", options: { id: "open", text: "Open", accelerator: "CmdOrCtrl+O" } })).ok;
  const wrap = (await attempt("wrap", "plugin:menu|new",
      { kind: "Check", options: { text: "Wrap", checked: true, accelerator: "Ctrl+Shift+W" } })).ok;
  const quit = (await attempt("quit", "plugin:menu|new", { kind: "Predefined", options: { item: "Quit" } })).ok;
  await attempt("append", "plugin:menu|append", { rid: file[0], items: [open[0], wrap[0], quit[0]] });
  const menu = (await attempt("menu", "plugin:menu|new", { kind: "Menu", options: { items: [file[0]] } })).ok;
  await attempt("shown", "plugin:menu|set_as_window_menu", { rid: menu[0] });
  await until("position", "plugin:webview|webview_position", {}, (v) => v.y > 0);
  // The items' shortcuts, pressed on the keyboard, reach the page as events.
  const chosen = new Promise((done) => {
    const seen = [];
    api.event.listen("menu-event", (e) => { seen.push(e.payload); if (seen.length === 2) done(seen); });
    setTimeout(() => done(seen), 5000);
  });
  await attempt("press", "ombel_gate_open");
  r.chosen = await chosen;
  await attempt("toggled", "plugin:menu|is_checked", { rid: wrap[0] });
  await attempt("webview_size", "plugin:webview|webview_size");
  await attempt("inner_size", "plugin:window|inner_size");
  await attempt("items", "plugin:menu|items", { rid: file[0] });
  await attempt("get", "plugin:menu|get", { rid: menu[0], id: "open" });
  await attempt("set_text", "plugin:menu|set_text", { rid: open[0], text: "Open file" });
  await attempt("text", "plugin:menu|text", { rid: open[0] });
  await attempt("checked", "plugin:menu|is_checked", { rid: wrap[0] });
  await attempt("popup", "plugin:menu|popup", { rid: menu[0], at: { x: 20, y: 20 } });
  await attempt("app_menu", "plugin:menu|set_as_app_menu", { rid: menu[0] });
  const defaults = (await attempt("default", "plugin:menu|create_default")).ok;
  await attempt("default_items", "plugin:menu|items", { rid: defaults[0] });
  r.ids = { menu: menu[0], open: open[0] };
  report();
)js";

// Creation replies are pairs of resource id and item id, so index 0 addresses an item in later
// calls and index 1 names it in events.
void check_menu(const json& r, const framework::AppHandle& app) {
  expect_eq(ok_of(r, "bare_position"), json{{"x", 0}, {"y", 0}}, "web view fills the window");
  expect_eq(ok_of(r, "shown"), nullptr, "menu shown");
  const json position = ok_of(r, "position");
  expect(position["y"] > 0 && position["x"] == 0, "the menu bar sits above the web view", position);
  const json view = ok_of(r, "webview_size");
  const json window = ok_of(r, "inner_size");
  // The bar takes its height from the web view and not from outside the window: with a 480 high
  // window, a bar of 30 leaves a view of 450.
  expect(view["height"].is_number() && position["y"].is_number() &&
             view["height"].get<int>() + position["y"].get<int>() == window["height"].get<int>(),
         "bar and web view share the window", json{view, window});
  const json open = ok_of(r, "open");
  const json wrap = ok_of(r, "wrap");
  const json quit = ok_of(r, "quit");
  // The order follows the key presses: Open, then Wrap. Open was given its id by the page, while
  // Wrap's has to be read from its creation reply. The page stops waiting after five seconds, so a
  // lost shortcut shows up here as a shorter list.
  expect_eq(r["chosen"], json{"open", wrap[1]}, "the items' accelerators chose them");
  // Wrap was created checked, so one press of its shortcut has to leave it unchecked.
  expect_eq(ok_of(r, "toggled"), false, "choosing the check item cleared it");
  // Each pair starts with a number, so the JSON library keeps these as arrays; pairs that start
  // with a string would have become an object.
  expect_eq(ok_of(r, "items"),
            json{{open[0], "MenuItem"}, {wrap[0], "Check"}, {quit[0], "Predefined"}},
            "items read back");
  expect_eq(ok_of(r, "get"), json{open[0], "MenuItem"}, "item found by id");
  expect_eq(ok_of(r, "text"), "Open file", "text read back");
  expect_eq(ok_of(r, "checked"), false, "checked state read back");
  expect_eq(ok_of(r, "popup"), nullptr, "pop-up opened");
  expect_eq(r["app_menu"],
            json{{"err", "`plugin:menu|set_as_app_menu` is only available on macOS"}},
            "macOS-only command");
  expect_eq(ok_of(r, "default_items").size(), 5u, "default menu");

  // The native side holds the very menu the page built.
  auto main_window = app->get_window("main");
  auto shown = app->desktop().window_menu(*main_window);
  // The page stored these ids itself, not through attempt, so there is no "ok" level to unwrap.
  auto built = app->resources().get_as<framework::MenuNode>(r["ids"]["menu"].get<std::uint32_t>());
  // Testing shown first keeps two empty results from passing as the same menu.
  expect(shown && shown == built, "the window shows the page's menu");
}

}  // namespace

GUI_SCENARIO(Scenario, menu){
    .script = [] { return std::string(menu_script); },
    .command =
        [](framework::Invoke& invoke) {
          // False passes the command on, which lets the harness handle the page's report.
          if (invoke.command != "ombel_gate_open") return false;
          // Press the Open item's shortcut, then the check item's.
          std::thread([] {
            // The delay lets the handler answer and return before the keys arrive. The thread
            // captures nothing, since it outlives this call.
            std::this_thread::sleep_for(200ms);
            // A missing xdotool also gives a non-zero status, so it is reported here and not just
            // as absent menu events.
            expect(std::system("xdotool key --clearmodifiers ctrl+o ctrl+shift+w") == 0,
                   "xdotool pressed the keys");
          }).detach();
          invoke.resolve(nullptr);
          return true;
        },
    .check = [](const json& results, framework::Invoke& invoke,
                const framework::AppInfo&) { check_menu(results, invoke.app); },
};

}  // namespace plugins_check
