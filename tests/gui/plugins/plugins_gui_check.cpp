// Runs one scenario of the framework's command groups on real WebKitGTK: the
// program's own application context, its local page, and a page script that
// calls the groups through the page API and reports what it got. Exit code 0
// when every check held.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "config/app_context.h"
#include "framework/app_builder.h"
#include "framework/gtk/gtk_app.h"
#include "framework/menu_model.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::mutex checks_mutex;
std::vector<std::string> failures;
int checks = 0;

void expect(bool held, std::string_view what, const json& seen = nullptr) {
  std::lock_guard lock(checks_mutex);
  ++checks;
  if (!held) failures.push_back(std::string(what) + " (saw " + seen.dump() + ")");
}

void expect_eq(const json& actual, const json& expected, std::string_view what) {
  expect(actual == expected, std::string(what) + ": expected " + expected.dump(), actual);
}

// Helpers every scenario's page script starts with.
constexpr std::string_view prelude = R"js(
const api = window.__SHELL__;
const r = {};
const attempt = async (name, cmd, args) => {
  try { r[name] = { ok: await api.core.invoke(cmd, args) }; } catch (e) { r[name] = { err: e }; }
  return r[name];
};
// Asks again until `test` holds for the answer or three seconds pass.
const until = async (name, cmd, args, test) => {
  for (let i = 0; i < 60; ++i) {
    const got = await attempt(name, cmd, args);
    if (got.ok !== undefined && test(got.ok)) return got;
    await new Promise((done) => setTimeout(done, 50));
  }
  return r[name];
};
const report = () => api.core.invoke("ombel_app_ready", r);
)js";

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

constexpr std::string_view image_script = R"js(
  const made = (await attempt("new", "plugin:image|new",
      { rgba: [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 0], width: 2, height: 2 })).ok;
  await attempt("new_size", "plugin:image|size", { rid: made });
  await attempt("new_rgba", "plugin:image|rgba", { rid: made });
  const ico = (await attempt("ico", "plugin:image|from_path", { path: ICO_PATH })).ok;
  await attempt("ico_size", "plugin:image|size", { rid: ico });
  const png = Uint8Array.from(atob(PNG_BASE64), (c) => c.charCodeAt(0));
  const fromBody = (await attempt("png", "plugin:image|from_bytes", png)).ok;
  await attempt("png_size", "plugin:image|size", { rid: fromBody });
  await attempt("garbage", "plugin:image|from_bytes", new Uint8Array([1, 2, 3, 4]));
  await attempt("close", "plugin:resources|close", { rid: made });
  await attempt("closed_size", "plugin:image|size", { rid: made });
  const icon = (await attempt("icon_item", "plugin:menu|new",
      { kind: "Icon", options: { text: "With icon", icon: ico } })).ok;
  const menu = (await attempt("icon_menu", "plugin:menu|new", { kind: "Menu" })).ok;
  const sub = (await attempt("icon_sub", "plugin:menu|new", { kind: "Submenu", options: { text: "Pictures", items: [icon[0]] } })).ok;
  await attempt("icon_append", "plugin:menu|append", { rid: menu[0], items: sub[0] });
  await attempt("icon_shown", "plugin:menu|set_as_window_menu", { rid: menu[0] });
  report();
)js";

constexpr std::string_view devtools_script = R"js(
  await attempt("open", "plugin:webview|internal_toggle_devtools");
  await new Promise((done) => setTimeout(done, 1500));
  await attempt("check_open", "ombel_gate_show");
  await attempt("close", "plugin:webview|internal_toggle_devtools");
  await new Promise((done) => setTimeout(done, 300));
  await attempt("title", "plugin:window|title");
  await attempt("size", "plugin:webview|webview_size");
  report();
)js";

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string base64(const std::string& bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 63];
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

json ok_of(const json& results, const char* name) {
  const json& entry = results[name];
  if (!entry.is_object() || !entry.contains("ok")) {
    expect(false, std::string(name) + " answered", entry);
    return nullptr;
  }
  return entry["ok"];
}

void check_window(const json& r, const framework::AppInfo& info) {
  expect_eq(ok_of(r, "title"), "plugins check", "title");
  expect_eq(ok_of(r, "inner_size"), json{{"width", 640}, {"height", 480}}, "inner size");
  const json outer = ok_of(r, "outer_size");
  expect(outer["width"] >= 640 && outer["height"] >= 480, "outer size holds the inner", outer);
  expect(ok_of(r, "inner_position").contains("x"), "inner position", r["inner_position"]);
  expect_eq(ok_of(r, "scale"), 1.0, "scale factor");
  expect_eq(ok_of(r, "theme"), "light", "theme");
  expect_eq(ok_of(r, "visible"), true, "visible");
  expect_eq(ok_of(r, "decorated"), true, "decorated");
  expect_eq(ok_of(r, "resizable"), true, "resizable");
  expect_eq(ok_of(r, "minimized"), false, "minimized");
  expect_eq(ok_of(r, "maximized_before"), false, "not maximized at first");
  expect_eq(ok_of(r, "toggle"), nullptr, "toggle answers null");
  expect_eq(ok_of(r, "maximized_after"), true, "maximized after the toggle");
  expect(ok_of(r, "maximized_size")["width"] > 900, "a maximized window is wider",
         r["maximized_size"]);
  const json monitors = ok_of(r, "monitors");
  expect(monitors.is_array() && monitors.size() == 1, "one monitor", monitors);
  if (monitors.is_array() && !monitors.empty()) {
    expect_eq(monitors[0]["size"], json{{"width", 1280}, {"height", 1024}}, "monitor size");
    expect_eq(monitors[0]["position"], json{{"x", 0}, {"y", 0}}, "monitor position");
    expect_eq(ok_of(r, "primary"), monitors[0], "primary monitor");
    expect_eq(ok_of(r, "current"), monitors[0], "current monitor");
    expect_eq(ok_of(r, "at_point"), monitors[0], "monitor at a point");
  }
  expect_eq(ok_of(r, "off_screen"), nullptr, "no monitor off screen");
  expect(ok_of(r, "cursor").contains("x"), "cursor position", r["cursor"]);
  expect_eq(ok_of(r, "windows"), json{"main"}, "window labels");
  expect_eq(r["activity"],
            json{{"err",
                  "`plugin:window|activity_name` only means something on Android; a desktop "
                  "window has none"}},
            "activity name");
  expect_eq(r["close"], json{{"err", "Command plugin:window|close not allowed by ACL"}},
            "a command outside the default group");
  expect_eq(ok_of(r, "webviews"), json{{{"label", "main"}, {"windowLabel", "main"}}}, "webviews");
  expect_eq(ok_of(r, "identifier"), info.identifier, "identifier");
  expect_eq(ok_of(r, "name"), info.name, "name");
  expect_eq(ok_of(r, "version"), info.version, "version");
  expect_eq(ok_of(r, "framework_version"), "1.0.0", "framework version");
  expect_eq(ok_of(r, "join"), "/usr/share", "path join");
  expect_eq(ok_of(r, "app_data"),
            std::string(std::getenv("XDG_DATA_HOME")) + "/" + info.identifier + "/x",
            "app data directory");
  expect_eq(r["tray"], json{{"err", "plugin tray not found"}}, "tray group");
}

// What no page may call, asked of the desktop directly.
void check_app_wide(framework::Desktop& desktop, framework::Window& window) {
  const auto facts = [&] {
    return desktop.window_facts(window).value_or(framework::WindowFacts{});
  };
  expect(desktop.set_app_theme(framework::Theme::dark).has_value(), "dark theme set");
  expect(facts().theme == framework::Theme::dark, "the window reads the dark theme");
  expect(desktop.set_app_theme(std::nullopt).has_value(), "theme reset");
  expect(facts().theme == framework::Theme::light, "the system theme is back");
  expect(desktop.set_window_visible(window, false).has_value() && !facts().visible, "hidden");
  expect(desktop.set_window_visible(window, true).has_value() && facts().visible, "shown again");
}

void check_menu(const json& r, const framework::AppHandle& app) {
  expect_eq(ok_of(r, "bare_position"), json{{"x", 0}, {"y", 0}}, "web view fills the window");
  expect_eq(ok_of(r, "shown"), nullptr, "menu shown");
  const json position = ok_of(r, "position");
  expect(position["y"] > 0 && position["x"] == 0, "the menu bar sits above the web view", position);
  const json view = ok_of(r, "webview_size");
  const json window = ok_of(r, "inner_size");
  expect(view["height"].is_number() && position["y"].is_number() &&
             view["height"].get<int>() + position["y"].get<int>() == window["height"].get<int>(),
         "bar and web view share the window", json{view, window});
  const json open = ok_of(r, "open");
  const json wrap = ok_of(r, "wrap");
  const json quit = ok_of(r, "quit");
  expect_eq(r["chosen"], json{"open", wrap[1]}, "the items' accelerators chose them");
  expect_eq(ok_of(r, "toggled"), false, "choosing the check item cleared it");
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
  auto built = app->resources().get_as<framework::MenuNode>(r["ids"]["menu"].get<std::uint32_t>());
  expect(shown && shown == built, "the window shows the page's menu");
}

void check_image(const json& r) {
  expect_eq(ok_of(r, "new_size"), json{{"width", 2}, {"height", 2}}, "new image size");
  expect_eq(ok_of(r, "new_rgba"), json{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 0},
            "new image pixels");
  expect_eq(ok_of(r, "ico_size"), json{{"width", 256}, {"height", 256}}, "ICO from a path");
  expect_eq(ok_of(r, "png_size"), json{{"width", 32}, {"height", 32}}, "PNG from a byte body");
  expect_eq(r["garbage"],
            json{{"err", "unsupported image format: only PNG and ICO images can be read"}},
            "not an image");
  expect_eq(ok_of(r, "close"), nullptr, "closed");
  expect_eq(r["closed_size"], json{{"err", "resource id " + ok_of(r, "new").dump() + " not found"}},
            "a closed image is gone");
  expect_eq(ok_of(r, "icon_shown"), nullptr, "menu with an icon item shown");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: plugins_gui_check SCENARIO\n";
    return 2;
  }
  const std::string scenario = argv[1];

  char temp_template[] = "/tmp/plugins-gui-XXXXXX";
  const std::filesystem::path temp = mkdtemp(temp_template);
  setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (temp / "cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("LANG", "C.UTF-8", 1);
  // A fixed theme, whatever the machine's settings say.
  setenv("GTK_THEME", "Adwaita", 1);

  const std::string ico_path = std::string(ICONS_DIR) + "/icon.ico";
  const std::map<std::string, std::string> bodies = {
      {"window", std::string(window_script)},
      {"menu", std::string(menu_script)},
      {"image",
       replace_all(replace_all(std::string(image_script), "ICO_PATH", json(ico_path).dump()),
                   "PNG_BASE64",
                   json(base64(read_file(std::string(ICONS_DIR) + "/32x32.png"))).dump())},
      {"devtools", std::string(devtools_script)},
  };
  if (!bodies.contains(scenario)) {
    std::cerr << "unknown scenario " << scenario << "\n";
    return 2;
  }
  const std::string init_script =
      "(function () { if (location.origin !== \"ombel-app://localhost\") return;"
      "addEventListener(\"DOMContentLoaded\", async () => {" +
      std::string(prelude) + bodies.at(scenario) + "}); })();";

  auto services = framework::make_app_services(
      std::make_shared<const framework::AppContext>(build_app_context(make_asset_table())));
  const framework::AppInfo info = services.info;

  framework::AppBuilder builder;
  builder.invoke_handler([&](framework::Invoke invoke) {
    if (invoke.command == "ombel_gate_show") {
      // Asked by the devtools page while the inspector should be open.
      auto open = invoke.app->desktop().devtools_open(*invoke.webview);
      expect(open && *open, "the inspector is open after the first toggle");
      invoke.resolve(nullptr);
      return true;
    }
    if (invoke.command == "ombel_gate_open") {
      // Asked by the menu page: press the Open item's shortcut.
      std::thread([] {
        std::this_thread::sleep_for(200ms);
        expect(std::system("xdotool key --clearmodifiers ctrl+o ctrl+shift+w") == 0,
               "xdotool pressed the keys");
      }).detach();
      invoke.resolve(nullptr);
      return true;
    }
    if (invoke.command != "ombel_app_ready") return false;
    const json results = *invoke.json();
    invoke.resolve(nullptr);
    if (scenario == "window") {
      check_window(results, info);
      check_app_wide(invoke.app->desktop(), *invoke.window());
    } else if (scenario == "menu") {
      check_menu(results, invoke.app);
    } else if (scenario == "image") {
      check_image(results);
    } else if (scenario == "devtools") {
      expect_eq(results["open"], json{{"ok", nullptr}}, "inspector opened");
      expect_eq(results["close"], json{{"ok", nullptr}}, "inspector closed");
      expect_eq(results["title"], json{{"ok", "plugins check"}}, "the window still answers");
      expect(results["size"]["ok"]["width"] == 640, "web view size", results["size"]);
      auto open = invoke.app->desktop().devtools_open(*invoke.webview);
      expect(open && !*open, "the inspector is closed after the second toggle");
    }
    invoke.app->request_exit(0);
    return true;
  });
  builder.setup([&](const framework::AppHandle& app) -> framework::Status {
    auto window = app->create_window(framework::WindowSettings{
        .label = "main",
        .url = framework::WindowUrl::local("index.html"),
        .title = "plugins check",
        .inner_size = {640, 480},
        .init_script = init_script,
    });
    if (!window) return std::unexpected(window.error());
    return {};
  });

  auto built = framework::gtk::build_app(std::move(builder), std::move(services));
  if (!built) {
    std::cerr << "cannot build the app: " << built.error() << "\n";
    return 2;
  }
  framework::AppHandle app = *built;

  std::atomic<bool> finished = false;
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!finished && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    if (!finished) {
      {
        std::lock_guard lock(checks_mutex);
        failures.push_back("timed out before the page reported");
      }
      app->request_exit(1);
    }
  });
  const int code = app->run();
  finished = true;
  watcher.join();
  std::error_code ignored;
  std::filesystem::remove_all(temp, ignored);

  if (checks == 0) failures.push_back("no check ran");
  for (const auto& failure : failures) std::cerr << "FAILED " << failure << "\n";
  std::cerr << scenario << ": " << checks << " checks, " << failures.size() << " failed\n";
  return code == 0 && failures.empty() ? 0 : 1;
}
