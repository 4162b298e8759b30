// Runs one scenario of the framework on real WebKitGTK: a window, a test
// command handler and a small stand-in application context. Exit code 0 when
// every check held.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "config/app_context.h"
#include "framework/app_builder.h"
#include "framework/args.h"
#include "framework/gtk/gtk_app.h"
#include "framework/page_api.h"
#include "loopback_http.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::mutex checks_mutex;
std::vector<std::string> failures;
int checks = 0;

void expect_eq(const json& actual, const json& expected, std::string_view what) {
  std::lock_guard lock(checks_mutex);
  ++checks;
  if (actual != expected) {
    failures.push_back(std::string(what) + ": got " + actual.dump() + ", expected " +
                       expected.dump());
  }
}

constexpr std::string_view placeholder_page =
    "<!doctype html><html><head><title>placeholder</title></head>"
    "<body><p>local page</p></body></html>";

constexpr std::string_view csp_page =
    "<!doctype html><html><head><title>policy</title>"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'none'\">"
    "</head><body><p>local page with a content policy</p></body></html>";

const std::string hostile_text = "\"); window.__pwned = 1; //</script><script>window.__pwned=1";

// Scenario scripts run as the window's initialisation script, in every
// top-level document, before the page's own scripts.
constexpr std::string_view invoke_script = R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  addEventListener("DOMContentLoaded", async () => {
    const r = {};
    const attempt = async (name, cmd, args) => {
      try { r[name] = { ok: await api.core.invoke(cmd, args) }; }
      catch (e) { r[name] = { err: e, type: typeof e }; }
    };
    await attempt("echo", "echo", { a: 1, s: "quote\" </script> \u2028" });
    // Whatever shape the arguments have, the command gets what JSON.stringify makes of them,
    // also beside a large text, which takes a road of its own.
    const pad = "B".repeat(65536);
    // The document's first large call waits for the route's probe: it carries its arguments
    // as they were when it was made.
    const changing = { text: "C".repeat(65536), n: 1 };
    const asCalled = attempt("echo_as_called", "echo", changing);
    changing.n = 2;
    changing.text = "changed";
    await asCalled;
    await attempt("echo_shapes", "echo", {
      pad,
      u: undefined, d: new Date(0), n: { x: [1, "y", null] }, f: 1.5, big: 2 ** 64, nan: NaN,
      nul: "a\u0000b", e: "", m: new Map([[1, 2]]), astral: "\u{1F600}\u00e9",
    });
    // Small plain arguments travel as JSON text: what JSON.stringify makes of them, toJSON
    // included. A text JSON writes with a \u escape takes the object road, with its answer.
    await attempt("echo_small_shapes", "echo", {
      u: undefined, d: new Date(0), n: { x: [1, "y", null] }, nan: NaN, m: new Map([[1, 2]]),
      j: { toJSON() { return "as json"; } }, astral: "\u{1F600}",
    });
    // A text that only spells an escape, and a pair, are no lone surrogate.
    await attempt("echo_small_escapes", "echo",
                  { c: "a\u0001b", s: "\\u0041", spelled: "\\ud800", pair: "\\\ud83d\ude00" });
    await attempt("echo_small_lone", "echo", { ok: "fine", lone: "a\ud800b" });
    await attempt("echo_lone_name", "echo", { ["k\udc00"]: 1 });
    await attempt("echo_lone_after_backslash", "echo", { s: "\\\ud800" });
    await attempt("echo_lone_array", "echo", ["\ud800"]);
    await attempt("lone_command", "echo\ud800", {});
    // What the message channel cannot carry, or JSON cannot write: every call still settles.
    let deep = {};
    for (let i = 0; i < 100000; i++) deep = { a: deep };
    const unsendable = {
      function: function () {}, symbol: Symbol("s"), node: document.documentElement,
      in_array: [1, () => 2], getter: { get g() { throw new Error("boom"); } }, deep,
      deep_array: [deep], bigint: { n: 1n }, class_getter: new (class {
        constructor() { Object.defineProperty(this, "g", { enumerable: true, get() { throw "no"; } }); }
      })(),
    };
    r.unsendable = {};
    for (const [name, args] of Object.entries(unsendable)) {
      try { r.unsendable[name] = { ok: await api.core.invoke("echo", args) }; }
      catch (e) { r.unsendable[name] = { err: e }; }
    }
    // Arguments that are no plain object still go as the engine carries them.
    await attempt("echo_class", "echo", new (class { constructor() { this.x = [1]; } })());
    // Page scripts that replace what writing the text uses never see the key it carries.
    const leaks = [];
    const holdsKey = (text) => /[0-9a-f]{32}/.test(text);
    const indexOf = String.prototype.indexOf;
    Object.defineProperty(Object.prototype, "toJSON", {
      configurable: true,
      value: function () {
        if (Object.values(this).some((v) => typeof v === "string" && holdsKey(v))) leaks.push("toJSON");
        return this;
      },
    });
    String.prototype.indexOf = function (...a) {
      if (holdsKey(String(this))) leaks.push("indexOf");
      return Reflect.apply(indexOf, this, a);
    };
    await attempt("echo_replaced_hooks", "echo", { a: 1 });
    delete Object.prototype.toJSON;
    String.prototype.indexOf = indexOf;
    r.leaks = leaks;
    await attempt("echo_lone", "echo", { ok: "fine", lone: "a\ud800b", pad });
    await attempt("echo_wide", "echo", { wide: "\u00e9\u{1F600}\u20ac".repeat(30000) + "x" });
    await attempt("echo_lone_large", "echo", { text: pad + "\ud800" + pad });
    await attempt("echo_boxed", "echo", new String("ab"));
    await attempt("hostile", "hostile");
    r.pwned = typeof window.__pwned;
    await attempt("refused", "forbidden", {});
    await attempt("tray", "plugin:tray|new", {});
    await attempt("unknown", "unknown_cmd");
    await attempt("bad_args", "plugin:event|listen", {});
    await attempt("bytes", "byte_count", new Uint8Array([1, 2, 3, 250]));
    await attempt("buffer", "byte_count", new Uint8Array([9, 8]).buffer);
    await attempt("spawned", "spawned");
    await attempt("large", "length", { data: "A".repeat(2 * 1024 * 1024) });
    // Several large texts, beyond ASCII too, with small members beside them.
    await attempt("echo_multi", "echo", {
      first: "A".repeat(70000), n: 5, small: "s\u00e9", u: undefined,
      wide: "\u00e9\u{1F600}".repeat(40000), nested: { t: [true] },
      last: "Z".repeat(65535) + "\u{1F600}",
    });
    // Small members that make a long header line.
    const list = Array.from({ length: 6000 }, (_, i) => i);
    await attempt("echo_long_header", "echo", { list, pad });
    // Members JSON cannot write beside a large text: as by the message channel.
    const cyclic = { pad };
    cyclic.self = cyclic;
    await attempt("echo_cyclic", "echo", cyclic);
    await attempt("echo_bigint", "echo", { pad, n: 1n });
    await attempt("echo_getter_large", "echo", { pad, get g() { throw new Error("late"); } });
    // A member JSON leaves out beside a large text, which also goes as JSON writes it.
    await attempt("echo_function_large", "echo", { pad, f() {}, n: 1 });
    // Answered later from a worker thread, and never answered.
    await attempt("spawned_large", "spawned", { pad });
    await attempt("dropped_large", "dropped", { pad });
    await attempt("refused_large", "forbidden", { data: pad });
    await attempt("bad_args_large", "length", { data: 5, pad });
    await attempt("dropped", "dropped");
    if (RAW_POSTS) {
      // Accessors a page puts on Object.prototype under the names a call is built with see
      // nothing of it, the channel key least of all.
      const trapped = [];
      const trapNames = ["body", "field", "headers", "method", "credentials", "cache", "key", "cmd",
                         "args", "rest", "strings", "values", "X-Shell-Call"];
      for (const name of trapNames) {
        Object.defineProperty(Object.prototype, name, { configurable: true,
            get() { trapped.push("read " + name); }, set(v) { trapped.push(name + "=" + v); } });
      }
      await attempt("trapped_one", "length", { data: "T".repeat(70000) });
      await attempt("trapped_two", "echo", { a: "A".repeat(70000), b: "B".repeat(70000) });
      // Small calls too: as text, and as an object (a lone surrogate keeps it one).
      await attempt("trapped_small", "length", { data: "abc" });
      await attempt("trapped_object", "echo", new (class { constructor() { this.a = "b"; } })());
      for (const name of trapNames) delete Object.prototype[name];
      r.trapped = trapped;
      r.trapped_two = r.trapped_two && r.trapped_two.ok ?
          { a: r.trapped_two.ok.a.length, b: r.trapped_two.ok.b.length } : r.trapped_two;
      // Posts to the large-call route that did not come from the page API.
      const raw = async (name, init) => {
        try {
          const answer = await fetch("ombel-app://localhost/__shell__/invoke", init);
          r[name] = { status: answer.status, body: await answer.text() };
        } catch (e) { r[name] = { failed: String(e) }; }
      };
      const header = (fields) => JSON.stringify(Object.assign(fields,
          { cmd: "frame_probe", args: {}, strings: [["data", 3]] })) + "\nabc";
      await raw("raw_guessed_key", { method: "POST",
                                     body: header({ key: "0123456789abcdef0123456789abcdef" }) });
      await raw("raw_no_key", { method: "POST", body: header({}) });
      // A length no memory could hold.
      await raw("raw_huge_length", { method: "POST", body: JSON.stringify({
          key: "guess", cmd: "frame_probe", args: {}, strings: [["data", 4e15]] }) + "\nabc" });
      await raw("raw_malformed", { method: "POST", body: "not a call" });
      await raw("raw_get", { method: "GET" });
      // The header line in a request header, the one string as the body.
      const field = (fields) => ({ "X-Shell-Call": encodeURIComponent(JSON.stringify(Object.assign(
          fields, { cmd: "frame_probe", args: {}, strings: [["data", 3]] }))) });
      await raw("raw_field_guessed_key", { method: "POST", body: "abc",
          headers: field({ key: "0123456789abcdef0123456789abcdef" }) });
      await raw("raw_field_no_key", { method: "POST", body: "abc", headers: field({}) });
      await raw("raw_field_malformed", { method: "POST", body: "abc",
                                         headers: { "X-Shell-Call": "not%20a%20call" } });
      await raw("raw_options", { method: "OPTIONS" });
    }
    api.core.invoke("done", r);
  });
})();
)js";

constexpr std::string_view events_script = R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  addEventListener("DOMContentLoaded", async () => {
    const seen = [];
    const stop = await api.event.listen("ombel://update-progress", (e) => {
      seen.push({ event: e.event, payload: e.payload });
      stop().then(() => api.core.invoke("emit_again"));
    });
    await api.event.listen("after", () => {
      api.core.invoke("done", { seen, pwned: typeof window.__pwned });
    });
    await api.event.emit("from-page", { n: 7 });
    await api.core.invoke("start_emitting");
  });
})();
)js";

// A post to the large-call route with a guessed key, as a document without the
// page API could send it.
constexpr std::string_view route_post_function = R"js(
async function routePost(key) {
  const body = JSON.stringify({ key, cmd: "frame_probe", args: {}, strings: [["data", 70000]] }) +
      "\n" + "A".repeat(70000);
  try {
    const answer = await fetch("ombel-app://localhost/__shell__/invoke", { method: "POST", body });
    return { status: answer.status, body: await answer.text() };
  } catch (e) { return { failed: String(e) }; }
}
)js";

constexpr std::string_view frame_script = R"js(
(async function () {
  const out = { hasApi: typeof window.__SHELL__ };
  try { out.parentApi = typeof parent.__SHELL__; } catch (e) { out.parentApi = "blocked"; }
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__shell_ipc;
  out.hasHandler = !!h;
  const post = async (message) => {
    try { return { ok: await h.postMessage(message) }; } catch (e) { return { err: String(e) }; }
  };
  if (h) {
    out.noKey = await post({ cmd: "frame_probe", args: {} });
    out.guessedKey = await post({ cmd: "frame_probe", args: {}, key: "0123456789abcdef0123456789abcdef" });
    out.noKeyText = await post(JSON.stringify({ cmd: "frame_probe", args: {} }));
    out.guessedKeyText = await post(JSON.stringify(
        { key: "0123456789abcdef0123456789abcdef", cmd: "frame_probe", args: {} }));
    out.notJson = await post("frame_probe");
  }
  out.routed = await routePost("0123456789abcdef0123456789abcdef");
  parent.postMessage({ frame: FRAME_NAME, out }, "*");
})();
)js";

constexpr std::string_view frames_script = R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  addEventListener("DOMContentLoaded", () => {
    const results = {};
    addEventListener("message", (e) => {
      if (!e.data || !e.data.frame) return;
      results[e.data.frame] = e.data.out;
      if (Object.keys(results).length === 3) api.core.invoke("done", results);
    });
    const other = document.createElement("iframe");
    other.src = HTTP_ORIGIN + "/frame.html";
    document.body.appendChild(other);
    const data = document.createElement("iframe");
    data.src = "data:text/html," + encodeURIComponent(
        "<script>const FRAME_NAME = 'data';" + FRAME_SCRIPT + "</" + "script>");
    document.body.appendChild(data);
    // A same-origin frame may use its parent's page API.
    const same = document.createElement("iframe");
    same.srcdoc = "<script>parent.__SHELL__.core.invoke('echo', { from: 'same' })" +
        ".then((v) => parent.postMessage({ frame: 'same', out: { ok: v } }, '*')," +
        " (e) => parent.postMessage({ frame: 'same', out: { err: e } }, '*'));</" + "script>";
    document.body.appendChild(same);
  });
})();
)js";

constexpr std::string_view foreign_script = R"js(
(function () {
  if (location.origin !== HTTP_ORIGIN) return;
  addEventListener("DOMContentLoaded", async () => {
    const out = { hasApi: typeof window.__SHELL__, internals: typeof window.__SHELL_INTERNALS__ };
    const h = window.webkit.messageHandlers.__shell_ipc;
    try { out.reply = await h.postMessage({ cmd: "frame_probe", args: {}, key: "guess" }); }
    catch (e) { out.reply = String(e); }
    out.routed = await routePost("guess");
    await fetch("/report?" + encodeURIComponent(JSON.stringify(out)));
  });
})();
)js";

// Runs under the program's own application context, whose permissions admit
// only the program's commands: the page reports through one of them.
constexpr std::string_view local_page_script = R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  addEventListener("DOMContentLoaded", async () => {
    const served = await (await fetch(location.href)).text();
    const missing = (await fetch("/missing.js")).status;
    const r = { served, missing, origin: location.origin, href: location.href,
                secure: window.isSecureContext, title: document.title };
    const attempt = async (name, cmd, args) => {
      try { r[name] = { ok: await api.core.invoke(cmd, args) }; } catch (e) { r[name] = { err: e }; }
    };
    await attempt("listen", "plugin:event|listen", { event: "ombel://update-progress" });
    await attempt("close", "plugin:window|close", {});
    await attempt("devtools", "oret_devtools", {});
    await attempt("tray", "plugin:tray|new", {});
    api.core.invoke("ombel_app_ready", r);
  });
})();
)js";

// A loopback port nobody listens on.
int closed_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

// An X server of our own on the first free display: -displayfd makes Xvfb
// pick the number and tell us, so parallel runs never race for one.
pid_t start_display() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"Xvfb", "-displayfd",   "3",         "-screen",
                                   "0",    "1280x1024x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  char c;
  while (!failed && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (failed || number.empty()) return 0;
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return pid;
}

// Xvfb has no window manager, so maximise, fullscreen and focus would stay
// requests: openbox makes them real. Runs until `stop_process`.
pid_t start_window_manager(const std::filesystem::path& temp) {
  const auto ready = temp / "wm-ready";
  const std::string startup = "touch " + ready.string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"openbox", "--startup", startup};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, "openbox", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return 0;
  for (int i = 0; i < 200 && !std::filesystem::exists(ready); ++i)
    std::this_thread::sleep_for(50ms);
  return pid;
}

void stop_process(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Polls `condition` for up to five seconds: the window manager answers
// requests in its own time.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 100; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::atomic<int> pongs = 0;

// Window operations from a worker thread, each marshalled onto the GTK thread.
void run_window_operations(const framework::AppHandle& app) {
  auto main = app->get_window("main");
  auto second = app->get_window("second");
  expect_eq(eventually([&] { return main->outer_position().has_value(); }), true, "main mapped");
  expect_eq(eventually([&] { return second->outer_position().has_value(); }), true,
            "second mapped");

  expect_eq(main->maximize().has_value(), true, "maximize");
  expect_eq(eventually([&] { return main->is_maximized().value_or(false); }), true, "maximized");
  expect_eq(main->unmaximize().has_value(), true, "unmaximize");
  expect_eq(eventually([&] { return !main->is_maximized().value_or(true); }), true, "unmaximized");

  expect_eq(main->set_fullscreen(true).has_value(), true, "fullscreen");
  expect_eq(eventually([&] { return main->is_fullscreen().value_or(false); }), true,
            "is fullscreen");
  expect_eq(main->set_fullscreen(false).has_value(), true, "leave fullscreen");
  expect_eq(eventually([&] { return !main->is_fullscreen().value_or(true); }), true,
            "left fullscreen");

  expect_eq(main->set_inner_size(640, 480).has_value(), true, "set_inner_size");
  expect_eq(eventually([&] {
              return main->inner_size().value_or(framework::LogicalSize{}) ==
                     framework::LogicalSize{640, 480};
            }),
            true, "inner size 640x480");
  expect_eq(main->center().has_value(), true, "center");
  // The frame's centre within a pixel of the 1280x1024 screen's, once the window manager is done.
  const auto centred_on_screen = [&] {
    return eventually([&] {
      auto outer = main->outer_size();
      auto at = main->outer_position();
      if (!outer || !at) return false;
      return std::abs(at->x - (1280 - outer->width) / 2) <= 1 &&
             std::abs(at->y - (1024 - outer->height) / 2) <= 1;
    });
  };
  expect_eq(centred_on_screen(), true, "centred on the 1280x1024 screen");
  // The window command's "size" from fullscreen and from maximised: the steps
  // follow each other without waiting for the window manager.
  for (const bool from_fullscreen : {true, false}) {
    if (from_fullscreen) {
      main->set_fullscreen(true);
      eventually([&] { return main->is_fullscreen().value_or(false); });
    } else {
      main->maximize();
      eventually([&] { return main->is_maximized().value_or(false); });
    }
    main->set_fullscreen(false);
    main->unmaximize();
    main->set_inner_size(1000, 700);
    main->center();
    const std::string from = from_fullscreen ? " after fullscreen" : " after maximised";
    expect_eq(eventually([&] {
                return !main->is_fullscreen().value_or(true) &&
                       !main->is_maximized().value_or(true) &&
                       main->inner_size().value_or(framework::LogicalSize{}) ==
                           framework::LogicalSize{1000, 700};
              }),
              true, "size 1000x700" + from);
    std::this_thread::sleep_for(300ms);
    expect_eq(
        main->inner_size().value_or(framework::LogicalSize{}) == framework::LogicalSize{1000, 700},
        true, "the size stays" + from);
    expect_eq(centred_on_screen(), true, "centred" + from);
  }

  main->maximize();
  eventually([&] { return main->is_maximized().value_or(false); });
  expect_eq(main->set_decorations(false).has_value(), true, "frameless");
  expect_eq(main->is_decorated().value_or(true), false, "not decorated");
  expect_eq(main->set_title("still answering").has_value(), true, "answers after frameless");
  pongs = 0;
  for (int n = 1; n <= 3; ++n) {
    app->emit("ping", n);
    expect_eq(eventually([&] { return pongs.load() >= n; }), true,
              "the page still runs after frameless " + std::to_string(n));
  }
  main->unmaximize();
  eventually([&] { return !main->is_maximized().value_or(true); });
  expect_eq(main->set_decorations(true).has_value(), true, "framed");
  expect_eq(main->is_decorated().value_or(false), true, "decorated");
  expect_eq(main->set_title("renamed").has_value(), true, "set_title");
  expect_eq(main->title().value_or(""), "renamed", "title");

  auto focus = std::make_shared<std::vector<bool>>();
  auto focus_mutex = std::make_shared<std::mutex>();
  main->on_focus_changed([focus, focus_mutex](bool focused) {
    std::lock_guard lock(*focus_mutex);
    focus->push_back(focused);
  });
  const auto last_focus = [&]() -> std::optional<bool> {
    std::lock_guard lock(*focus_mutex);
    if (focus->empty()) return std::nullopt;
    return focus->back();
  };
  expect_eq(main->set_focus().has_value(), true, "focus main");
  expect_eq(eventually([&] { return main->is_focused().value_or(false); }), true, "main focused");
  expect_eq(second->set_focus().has_value(), true, "focus second");
  expect_eq(eventually([&] { return last_focus() == false; }), true, "main heard it lost focus");
  expect_eq(main->set_focus().has_value(), true, "focus main again");
  expect_eq(eventually([&] { return last_focus() == true; }), true, "main heard it got focus");

  expect_eq(second->close().has_value(), true, "close is queued");
  expect_eq(eventually([&] { return app->get_window("second") == nullptr; }), true,
            "second closed");
  expect_eq(second->show().has_value(), false, "a closed window refuses operations");

  expect_eq(main->clear_all_browsing_data().has_value(), true, "clear browsing data");
  const std::string next = "ombel-app://localhost/index.html?next=1";
  expect_eq(main->navigate(next).has_value(), true, "navigate");
  expect_eq(eventually([&] { return main->current_url() == next; }), true, "navigated");
  app->request_exit(0);
}

// While a navigation away is still provisional the old document runs on, and
// its calls are judged by the address it was committed under, not by the one
// WebKit already reports.
constexpr std::string_view provisional_script = R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  addEventListener("DOMContentLoaded", async () => {
    // A load the program asks for changes the view's reported address at once.
    await api.core.invoke("navigate_slow");
    setTimeout(async () => {
      const r = {};
      try { r.seen = await api.core.invoke("committed_url"); } catch (e) { r.err = e; }
      // The same by the large-call route.
      try { r.large = await api.core.invoke("committed_url", { pad: "P".repeat(65536) }); }
      catch (e) { r.large_err = e; }
      api.core.invoke("done", r);
    }, 300);
  });
})();
)js";

// Files dropped on a window reach its page as an event; the page stays.
constexpr std::string_view drop_script = R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  addEventListener("DOMContentLoaded", async () => {
    await api.event.listen("shell://drag-drop", (e) => {
      api.core.invoke("done", { paths: e.payload.paths, href: location.href });
    });
    api.core.invoke("drop_ready");
  });
})();
)js";

std::filesystem::path dropped_file;

void offer_dropped_file(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint,
                        gpointer) {
  gchar* uri = g_filename_to_uri(dropped_file.c_str(), nullptr, nullptr);
  gchar* uris[] = {uri, nullptr};
  gtk_selection_data_set_uris(data, uris);
  g_free(uri);
}

// With the framework's handler off the page handles drops itself.
constexpr std::string_view page_drop_script = R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  addEventListener("DOMContentLoaded", async () => {
    await api.event.listen("shell://drag-drop", () => api.core.invoke("done", { framework: true }));
    document.addEventListener("dragover", (e) => e.preventDefault());
    document.addEventListener("drop", (e) => {
      e.preventDefault();
      api.core.invoke("done", { page: e.type });
    });
    api.core.invoke("drop_ready");
  });
})();
)js";

// A plain GTK window offering one file to drag, as a file manager would.
void open_drag_source(const std::filesystem::path& temp) {
  dropped_file = temp / "dropped file.txt";
  std::ofstream(dropped_file) << "dropped";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), 20, 20);
  GtkWidget* button = gtk_button_new_with_label("drag me");
  gtk_container_add(GTK_CONTAINER(window), button);
  static const GtkTargetEntry target = {const_cast<char*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(button, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(button, "drag-data-get", G_CALLBACK(offer_dropped_file), nullptr);
  gtk_widget_show_all(window);
}

// Drags from the source window onto the web view with the X test extension.
void drag_onto_main() {
  std::system(
      "xdotool mousemove 120 120 mousedown 1 sleep 0.2 mousemove 140 130 sleep 0.2 "
      "mousemove 500 400 sleep 0.3 mousemove 620 480 sleep 0.3 mousemove 640 500 sleep 0.3 "
      "mouseup 1");
}

// Web data across runs: the first run stores, the next finds it, a run that
// clears it leaves nothing for the last.
constexpr std::string_view persist_script = R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  addEventListener("DOMContentLoaded", () => {
    const before = localStorage.getItem("kept");
    if (STORE) localStorage.setItem("kept", "across runs");
    api.core.invoke("done", { before });
  });
})();
)js";

// True when a web process started by this program runs in namespaces of its
// own: WebKitGTK's sandbox (bubblewrap) is on.
bool web_process_is_sandboxed() {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid_text = entry.path().filename();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    const pid_t pid = std::stoi(pid_text);
    while (std::getline(status, line)) {
      if (line.starts_with("Name:")) name[pid] = line.substr(line.find_first_not_of(" \t", 5));
      if (line.starts_with("PPid:")) parent[pid] = std::stoi(line.substr(5));
    }
  }
  const pid_t self = getpid();
  const auto own_namespace = std::filesystem::read_symlink("/proc/self/ns/mnt");
  for (const auto& [pid, process] : name) {
    if (!process.starts_with("WebKitWebProces")) continue;
    bool ours = false;
    for (pid_t up = parent[pid]; up > 1; up = parent[up]) {
      if (up == self) {
        ours = true;
        break;
      }
    }
    std::error_code error;
    const auto mount_namespace =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/mnt", error);
    if (ours && !error && mount_namespace != own_namespace) return true;
  }
  return false;
}

struct ChildEnd {
  int status = 0;
  std::string err;
};

// Runs this program again with `scenario`, sharing this run's web data.
ChildEnd run_child_captured(std::string scenario) {
  std::vector<std::string> args = {"/proc/self/exe", std::move(scenario)};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {-1, ""};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  ChildEnd end;
  char buffer[4096];
  for (ssize_t n; !failed && (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    end.err.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (failed) return {-1, ""};
  waitpid(pid, &end.status, 0);
  std::cerr << end.err;
  return end;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

struct Scenario {
  std::string name;
  std::string init_script;
  framework::WindowUrl url;
};

void check_raw_posts(const json& r);

void check_invoke(const json& r) {
  expect_eq(r["echo"], json{{"ok", {{"a", 1}, {"s", "quote\" </script> \u2028"}}}}, "echo");
  json shapes = json::parse(R"({"d":"1970-01-01T00:00:00.000Z","n":{"x":[1,"y",null]},)"
                            R"("f":1.5,"big":18446744073709552000,"nan":null,)"
                            R"("nul":"a\u0000b","e":"","m":{},"astral":"\ud83d\ude00\u00e9"})");
  shapes["pad"] = std::string(65536, 'B');
  expect_eq(r["echo_shapes"], json{{"ok", shapes}}, "arguments of every shape");
  expect_eq(
      r["echo_small_shapes"],
      json{{"ok", json::parse(R"({"d":"1970-01-01T00:00:00.000Z","n":{"x":[1,"y",null]},)"
                              R"("nan":null,"m":{},"j":"as json","astral":"\ud83d\ude00"})")}},
      "small arguments as JSON text");
  expect_eq(r["echo_small_escapes"],
            json{{"ok",
                  {{"c", "a\u0001b"}, {"s", "\\u0041"}, {"spelled", "\\ud800"},
                   {"pair", "\\\U0001F600"}}}},
            "small arguments with escapes");
  expect_eq(r["echo_replaced_hooks"], json{{"ok", {{"a", 1}}}}, "a call beside replaced hooks");
  expect_eq(r["leaks"], json::array(), "replaced hooks saw no key");
  // A lone surrogate cannot be read as text: the call is refused, never run with less.
  const json unreadable = {{"err", framework::call_unreadable_text}, {"type", "string"}};
  expect_eq(r["echo_small_lone"], unreadable, "a lone surrogate, small call");
  expect_eq(r["echo_lone"], unreadable, "a lone surrogate beside a large text");
  expect_eq(r["echo_lone_name"], unreadable, "a lone surrogate in a member's name");
  expect_eq(r["echo_lone_after_backslash"], unreadable, "a lone surrogate after a backslash");
  expect_eq(r["echo_lone_array"], unreadable, "a lone surrogate in an array");
  expect_eq(r["lone_command"], unreadable, "a lone surrogate in the command's name");
  const std::string unsent(framework::call_unsendable_prefix);
  const std::string uncloneable = unsent + "The object can not be cloned.";
  const std::string too_deep = unsent + "Maximum call stack size exceeded.";
  expect_eq(r["unsendable"],
            json{{"function", {{"err", uncloneable}}},
                 {"symbol", {{"err", uncloneable}}},
                 {"node", {{"err", uncloneable}}},
                 {"in_array", {{"err", uncloneable}}},
                 {"getter", {{"err", unsent + "boom"}}},
                 {"deep", {{"err", too_deep}}},
                 {"deep_array", {{"err", too_deep}}},
                 {"bigint", {{"err", unsent + "JSON.stringify cannot serialize BigInt."}}},
                 {"class_getter", {{"err", unsent + "no"}}}},
            "calls the channel cannot carry are refused with the reason");
  expect_eq(r["echo_class"], json{{"ok", {{"x", {1}}}}}, "a class instance's own members");
  std::string wide;
  for (int i = 0; i < 30000; ++i) wide += "\u00e9\U0001F600\u20ac";
  expect_eq(r["echo_wide"], json{{"ok", {{"wide", wide + "x"}}}}, "a large text beyond ASCII");
  expect_eq(r["echo_lone_large"], unreadable, "a lone surrogate in a large text");
  // The engine hands a boxed string over as an object of its characters.
  expect_eq(r["echo_boxed"], json{{"ok", {{"0", "a"}, {"1", "b"}}}}, "a boxed string");
  expect_eq(r["hostile"], json{{"ok", hostile_text}}, "hostile answer stays data");
  expect_eq(r["pwned"], "undefined", "hostile answer ran no script");
  expect_eq(r["refused"], json{{"err", "Command forbidden not allowed by ACL"}, {"type", "string"}},
            "refused call");
  expect_eq(r["tray"], json{{"err", "plugin tray not found"}, {"type", "string"}}, "tray group");
  expect_eq(r["unknown"], json{{"err", "Command unknown_cmd not found"}, {"type", "string"}},
            "unhandled name");
  expect_eq(r["bad_args"],
            json{{"err",
                  "invalid args `event` for command `plugin:event|listen`: command "
                  "plugin:event|listen missing required key event"},
                 {"type", "string"}},
            "argument reader text");
  expect_eq(r["bytes"], json{{"ok", {{"count", 4}, {"sum", 256}}}}, "typed array body");
  expect_eq(r["buffer"], json{{"ok", {{"count", 2}, {"sum", 17}}}}, "array buffer body");
  expect_eq(r["spawned"], json{{"ok", "later"}}, "answer from a runtime task");
  expect_eq(r["large"], json{{"ok", 2 * 1024 * 1024}}, "a 2 MiB argument");
  expect_eq(r["dropped"], json{{"err", "task was cancelled"}, {"type", "string"}},
            "call dropped unanswered");
  std::string wide_pairs;
  for (int i = 0; i < 40000; ++i) wide_pairs += "\u00e9\U0001F600";
  expect_eq(r["echo_multi"],
            json{{"ok",
                  {{"first", std::string(70000, 'A')},
                   {"n", 5},
                   {"small", "s\u00e9"},
                   {"wide", wide_pairs},
                   {"nested", {{"t", {true}}}},
                   {"last", std::string(65535, 'Z') + "\U0001F600"}}}},
            "several large texts beside small members");
  expect_eq(r["echo_as_called"], json{{"ok", {{"text", std::string(65536, 'C')}, {"n", 1}}}},
            "a large call's arguments as they were when it was made");
  json list = json::array();
  for (int i = 0; i < 6000; ++i) list.push_back(i);
  expect_eq(r["echo_long_header"], json{{"ok", {{"list", list}, {"pad", std::string(65536, 'B')}}}},
            "a large call whose other members are long");
  // JSON cannot write these: the call is refused, never run with other arguments.
  expect_eq(r["echo_cyclic"],
            json{{"err", unsent + "JSON.stringify cannot serialize cyclic structures."},
                 {"type", "string"}},
            "a cycle beside a large text");
  expect_eq(r["echo_bigint"],
            json{{"err", unsent + "JSON.stringify cannot serialize BigInt."}, {"type", "string"}},
            "a BigInt beside a large text");
  expect_eq(r["echo_getter_large"], json{{"err", unsent + "late"}, {"type", "string"}},
            "a getter that throws beside a large text");
  expect_eq(r["echo_function_large"], json{{"ok", {{"pad", std::string(65536, 'B')}, {"n", 1}}}},
            "a function member beside a large text, left out as JSON leaves it");
  expect_eq(r["spawned_large"], json{{"ok", "later"}}, "a large call answered from a runtime task");
  expect_eq(r["dropped_large"], json{{"err", "task was cancelled"}, {"type", "string"}},
            "a large call dropped unanswered");
  expect_eq(r["refused_large"],
            json{{"err", "Command forbidden not allowed by ACL"}, {"type", "string"}},
            "a refused large call");
  expect_eq(r["bad_args_large"],
            json{{"err",
                  "invalid args `data` for command `length`: invalid type: integer `5`, "
                  "expected a string"},
                 {"type", "string"}},
            "the argument reader's text for a large call");
}

void check_raw_posts(const json& r) {
  expect_eq(r["raw_guessed_key"],
            json{{"status", 200}, {"body", R"({"err":"Command frame_probe not allowed by ACL"})"}},
            "a post with a guessed key");
  expect_eq(r["raw_huge_length"],
            json{{"status", 200}, {"body", R"({"err":"Command frame_probe not allowed by ACL"})"}},
            "a post that claims a huge string");
  for (const char* name : {"raw_no_key", "raw_malformed"}) {
    expect_eq(r[name]["status"], 400, std::string(name) + " is refused as malformed");
  }
  expect_eq(r["raw_get"]["status"], 405, "a GET of the route");
  expect_eq(r["raw_field_guessed_key"],
            json{{"status", 200}, {"body", R"({"err":"Command frame_probe not allowed by ACL"})"}},
            "a post with its header line in a request header and a guessed key");
  for (const char* name : {"raw_field_no_key", "raw_field_malformed"}) {
    expect_eq(r[name]["status"], 400, std::string(name) + " is refused as malformed");
  }
  expect_eq(r["raw_options"], json{{"status", 204}, {"body", ""}}, "a preflight of the route");
  expect_eq(r["trapped_one"], json{{"ok", 70000}}, "a large call beside a page's accessors");
  expect_eq(r["trapped_two"], json{{"a", 70000}, {"b", 70000}},
            "two large texts beside a page's accessors");
  expect_eq(r["trapped_small"], json{{"ok", 3}}, "a small call beside a page's accessors");
  expect_eq(r["trapped_object"], json{{"ok", {{"a", "b"}}}},
            "an object-form call beside a page's accessors");
  expect_eq(r["trapped"], json::array(), "what a page's accessors saw of calls");
}

// Requests to the reserved paths of the local scheme, as the web view saw them
// start.
std::atomic<int> route_requests = 0;
std::atomic<int> route_probes = 0;

void count_route_request(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer) {
  const std::string_view uri = webkit_web_resource_get_uri(resource);
  if (uri == "ombel-app://localhost/__shell__/invoke") ++route_requests;
  if (uri == "ombel-app://localhost/__shell__/probe") ++route_probes;
}

// On the GTK thread, once the window is there.
void watch_route_requests() {
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child && WEBKIT_IS_WEB_VIEW(child)) {
      g_signal_connect(child, "resource-load-started", G_CALLBACK(count_route_request), nullptr);
    }
  }
  g_list_free(toplevels);
}

}  // namespace

// Every process this one adopted (web processes, an X server, a window
// manager of a run that ended): ended and reaped.
void end_orphans() {
  for (int round = 0; round < 100; ++round) {
    std::vector<pid_t> orphans;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string pid_text = entry.path().filename();
      if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream status(entry.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("PPid:") && std::stoi(line.substr(5)) == getpid()) {
          orphans.push_back(std::stoi(pid_text));
        }
      }
    }
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (orphans.empty()) return;
    for (pid_t orphan : orphans) kill(orphan, round < 60 ? SIGTERM : SIGKILL);
    std::this_thread::sleep_for(50ms);
  }
}

// The supervising run: gives the scenario runs one web data folder, and after
// each run ends, ends whatever it left behind, so that the folder can go.
int supervise(const std::string& scenario) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  char temp_template[] = "/tmp/framework-gui-XXXXXX";
  const std::filesystem::path temp = mkdtemp(temp_template);
  setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (temp / "cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
  setenv("GUI_CHECK_TEMP", temp.c_str(), 1);

  int failed = 0;
  if (scenario == "setup_failure") {
    // A failed setup step ends the program at once, abnormally, with its text.
    const ChildEnd end = run_child_captured("setup_fails");
    expect_eq(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGABRT, true, "ended by abort");
    expect_eq(end.err.find("Failed to setup app: no main window\n") != std::string::npos, true,
              "the setup failure text on standard error");
    for (const auto& failure : failures) std::cerr << "FAILED " << failure << "\n";
    failed = static_cast<int>(failures.size());
  } else {
    // The persistence check is four runs over the same web data.
    const std::vector<std::string> runs =
        scenario == "persist" ? std::vector<std::string>{"persist_store", "persist_find",
                                                         "persist_clear", "persist_gone"}
                              : std::vector<std::string>{scenario};
    for (const auto& run : runs) {
      const ChildEnd end = run_child_captured(run);
      end_orphans();
      if (!WIFEXITED(end.status) || WEXITSTATUS(end.status) != 0) {
        std::cerr << "FAILED " << run << " ended with status " << end.status << "\n";
        ++failed;
      }
    }
  }
  end_orphans();
  std::error_code ignored;
  std::filesystem::remove_all(temp, ignored);
  return failed == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: framework_gui_check SCENARIO\n";
    return 2;
  }
  if (!std::getenv("GUI_CHECK_TEMP")) return supervise(argv[1]);

  const std::string scenario_name = argv[1];
  const std::filesystem::path temp = std::getenv("GUI_CHECK_TEMP");
  const pid_t display = start_display();
  if (!display) {
    std::cerr << "cannot start Xvfb\n";
    return 2;
  }
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("LANG", "C.UTF-8", 1);

  const std::string frame_code = std::string(route_post_function) + std::string(frame_script);
  const std::string frame_page =
      "<!doctype html><body><script>const FRAME_NAME = 'other';" + frame_code + "</script></body>";
  gui_check::LoopbackHttp server(
      {{"/frame.html", frame_page}, {"/top.html", "<!doctype html><body><p>foreign</p></body>"}});
  const std::string http_origin = server.origin();
  const std::string quoted_origin = "\"" + http_origin + "\"";

  std::map<std::string, Scenario> scenarios;
  const auto local = framework::WindowUrl::local("index.html");
  scenarios["invoke"] = {"invoke", replace_all(std::string(invoke_script), "RAW_POSTS", "true"),
                         local};
  // The same calls from a page whose content policy keeps fetch from the app's
  // scheme: they go by the message channel, with the same answers.
  scenarios["invoke_csp"] = {"invoke_csp",
                             replace_all(std::string(invoke_script), "RAW_POSTS", "false"),
                             framework::WindowUrl::local("csp.html")};
  scenarios["events"] = {"events", std::string(events_script), local};
  scenarios["frames"] = {
      "frames",
      replace_all(replace_all(std::string(frames_script), "HTTP_ORIGIN", quoted_origin),
                  "FRAME_SCRIPT", json(frame_code).dump()),
      local};
  scenarios["foreign_page"] = {
      "foreign_page",
      std::string(route_post_function) +
          replace_all(std::string(foreign_script), "HTTP_ORIGIN", quoted_origin),
      framework::WindowUrl::external(http_origin + "/top.html")};
  scenarios["local_page"] = {"local_page", std::string(local_page_script), local};
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  // The page answers pings, to show it still runs after each window change.
  scenarios["window_ops"] = {"window_ops", R"js(
(function () {
  if (location.origin !== "ombel-app://localhost") return;
  const api = window.__SHELL__;
  api.event.listen("ping", (e) => api.core.invoke("pong", { n: e.payload }));
})();
)js",
                             local};
  scenarios["drop"] = {"drop", std::string(drop_script), local};
  scenarios["page_drop"] = {"page_drop", std::string(page_drop_script), local};
  scenarios["provisional"] = {
      "provisional", replace_all(std::string(provisional_script), "HTTP_ORIGIN", quoted_origin),
      local};
  scenarios["setup_fails"] = {"setup_fails", "", local};
  for (const char* name : {"persist_store", "persist_find", "persist_clear", "persist_gone"}) {
    const bool store = std::string_view(name) == "persist_store";
    scenarios[name] = {
        name, replace_all(std::string(persist_script), "STORE", store ? "true" : "false"), local};
  }
  scenarios["offline_hook"] = {"offline_hook", "", framework::WindowUrl::external(unreachable)};
  if (!scenarios.contains(scenario_name)) {
    std::cerr << "unknown scenario " << scenario_name << "\n";
    return 2;
  }
  const Scenario scenario = scenarios[scenario_name];

  std::mutex ran_mutex;
  std::vector<std::string> ran;
  std::vector<json> heard_in_process;

  framework::AppServices services{
      .info = {.identifier = "io.example.framework-check", .name = "check", .version = "1.0.0"},
      .asset = [](std::string_view path) -> std::optional<std::string> {
        if (path == "/index.html") return std::string(placeholder_page);
        if (path == "/csp.html") return std::string(csp_page);
        return std::nullopt;
      },
      .default_window_icon = {.rgba = std::vector<std::uint8_t>(16 * 16 * 4, 0x80),
                              .width = 16,
                              .height = 16},
      // Mirrors the capability's shape: the window "main", local pages or one
      // https origin, and one refused key.
      .admit = [](std::string_view key, std::string_view window, std::string_view,
                  const framework::CommittedPage& page)
          -> std::optional<std::vector<const framework::CommandGrant*>> {
        if (key == "forbidden" || window != "main") return std::nullopt;
        if (!page.local && !page.address.starts_with("https://app.example.org/")) {
          return std::nullopt;
        }
        return std::vector<const framework::CommandGrant*>{};
      },
      .page_api_scripts = {std::string(framework::page_api_script())},
      .page_api_pages = {"https://app.example.org"},
      .page_api_local_pages = true,
  };

  if (scenario.name == "local_page") {
    services = framework::make_app_services(
        std::make_shared<const framework::AppContext>(build_app_context(make_asset_table())));
  }

  framework::AppBuilder builder;
  builder.invoke_handler([&](framework::Invoke invoke) {
    {
      std::lock_guard lock(ran_mutex);
      ran.push_back(invoke.command);
    }
    const std::string& command = invoke.command;
    if (command == "echo") return invoke.resolve(*invoke.json()), true;
    if (command == "hostile") return invoke.resolve(hostile_text), true;
    if (command == "length") {
      framework::ArgReader args(invoke);
      auto data = args.required_string("data");
      if (!data) return invoke.reject(data.error()), true;
      return invoke.resolve(data->size()), true;
    }
    if (command == "pong") {
      ++pongs;
      return invoke.resolve(nullptr), true;
    }
    if (command == "drop_ready") {
      std::thread(drag_onto_main).detach();
      return invoke.resolve(nullptr), true;
    }
    if (command == "committed_url") return invoke.resolve(invoke.webview->current_url()), true;
    if (command == "navigate_slow") {
      invoke.window()->navigate(http_origin + "/slow.html");
      return invoke.resolve(nullptr), true;
    }
    if (command == "byte_count") {
      int sum = 0;
      std::size_t count = 0;
      if (const auto* bytes = invoke.bytes()) {
        count = bytes->size();
        for (auto b : *bytes) sum += b;
      }
      return invoke.resolve(json{{"count", count}, {"sum", sum}}), true;
    }
    if (command == "spawned") {
      invoke.app->runtime().spawn([invoke] {
        std::this_thread::sleep_for(20ms);
        invoke.resolve("later");
      });
      return true;
    }
    if (command == "dropped") return true;
    if (command == "start_emitting" || command == "emit_again") {
      const bool again = command == "emit_again";
      invoke.app->runtime().spawn([invoke, again] {
        // Emitted from a worker thread, as the download commands do.
        invoke.app->emit("ombel://update-progress",
                         json{{"received", again ? 600 : 300},
                              {"total", 1200},
                              {"percent", again ? 50 : 25},
                              {"note", "\"</script><script>window.__pwned=1</script>"}});
        if (again) invoke.app->emit("after", nullptr);
        invoke.resolve(nullptr);
      });
      return true;
    }
    if (command == "done" || (scenario.name == "local_page" && command == "ombel_app_ready")) {
      const json results = *invoke.json();
      invoke.resolve(nullptr);
      if (scenario.name == "invoke" || scenario.name == "invoke_csp") {
        check_invoke(results);
        const bool routed = scenario.name == "invoke";
        // Thirteen large calls of the page API go by the route (those it refuses never leave
        // the page), beside eight raw posts and a GET.
        expect_eq(route_requests.load(), routed ? 13 + 9 : 0, "requests to the large-call route");
        expect_eq(route_probes.load(), routed ? 1 : 0, "probes of the large-call route");
        if (routed) check_raw_posts(results);
        expect_eq(web_process_is_sandboxed(), true, "the web process runs in the sandbox");
      } else if (scenario.name == "events") {
        expect_eq(results["seen"],
                  json::array({{{"event", "ombel://update-progress"},
                                {"payload",
                                 {{"received", 300},
                                  {"total", 1200},
                                  {"percent", 25},
                                  {"note", "\"</script><script>window.__pwned=1</script>"}}}}}),
                  "page listener heard the first emission only");
        expect_eq(results["pwned"], "undefined", "payload stayed data");
        std::lock_guard lock(ran_mutex);
        expect_eq(json(heard_in_process), json::array({{{"n", 7}}}), "in-process listener");
      } else if (scenario.name == "frames") {
        const json routed_refusal = {
            {"status", 200}, {"body", R"({"err":"Command frame_probe not allowed by ACL"})"}};
        const json refusal = {{"ok", {{"err", "Command frame_probe not allowed by ACL"}}}};
        for (const char* frame : {"other", "data"}) {
          const json& out = results[frame];
          expect_eq(out["hasApi"], "undefined", std::string(frame) + " frame has no page API");
          expect_eq(out["parentApi"], "blocked", std::string(frame) + " frame cannot reach parent");
          expect_eq(out["hasHandler"], true, std::string(frame) + " frame sees the handler");
          expect_eq(out["noKey"], refusal, std::string(frame) + " frame without key");
          expect_eq(out["guessedKey"], refusal, std::string(frame) + " frame with a guessed key");
          // A call posted as text is refused as text: "!" and the error's JSON text.
          const json text_refusal = {{"ok", R"(!"Command frame_probe not allowed by ACL")"}};
          expect_eq(out["noKeyText"], text_refusal,
                    std::string(frame) + " frame, text without key");
          expect_eq(out["guessedKeyText"], text_refusal,
                    std::string(frame) + " frame, text with a guessed key");
          expect_eq(out["notJson"], json{{"ok", R"(!"Command  not allowed by ACL")"}},
                    std::string(frame) + " frame, text that is not a call");
          expect_eq(out["routed"], routed_refusal,
                    std::string(frame) + " frame's post to the large-call route");
        }
        expect_eq(results["same"], json{{"ok", {{"from", "same"}}}},
                  "same-origin frame through its parent's page API");
      } else if (scenario.name == "drop") {
        expect_eq(
            results,
            json{{"paths", {dropped_file.string()}}, {"href", "ombel-app://localhost/index.html"}},
            "dropped file reached the page");
      } else if (scenario.name == "page_drop") {
        expect_eq(results, json{{"page", "drop"}}, "the page's own drop handler got the drop");
      } else if (scenario.name == "provisional") {
        expect_eq(results,
                  json{{"seen", "ombel-app://localhost/index.html"},
                       {"large", "ombel-app://localhost/index.html"}},
                  "a call during a provisional load is judged by the committed address");
      } else if (scenario.name.starts_with("persist_")) {
        const std::string& run = scenario.name;
        const json expected_before =
            run == "persist_find" || run == "persist_clear" ? json("across runs") : json(nullptr);
        expect_eq(results["before"], expected_before, run + ": local storage");
        // The cookie goes through the loopback server; the app carries on there.
        const std::string next = run == "persist_store" ? "/set-cookie" : "/check-cookie";
        auto window = invoke.window();
        auto app = invoke.app;
        invoke.app->runtime().spawn([window, app, run, next, origin = http_origin] {
          if (run == "persist_clear") {
            expect_eq(window->clear_all_browsing_data().has_value(), true, "cleared");
            app->request_exit(0);
            return;
          }
          window->navigate(origin + next);
        });
        return true;
      } else if (scenario.name == "local_page") {
        expect_eq(results["served"], make_asset_table().get("/index.html").value_or(""),
                  "served bytes are the asset table's placeholder page");
        expect_eq(results["missing"], 404, "missing asset");
        expect_eq(results["origin"], "ombel-app://localhost", "origin");
        expect_eq(results["href"], "ombel-app://localhost/index.html", "address");
        expect_eq(results["secure"], true, "secure context");
        expect_eq(results["title"], "Ombel-timezone", "title");
        expect_eq(results["listen"]["ok"].is_number_unsigned(), true, "event group admitted");
        expect_eq(results["close"], json{{"err", "Command plugin:window|close not allowed by ACL"}},
                  "command outside the default group");
        expect_eq(results["devtools"], json{{"err", "Command oret_devtools not found"}},
                  "admitted name without a handler");
        expect_eq(results["tray"], json{{"err", "plugin tray not found"}}, "tray group");
        expect_eq(invoke.window()->current_url(), "ombel-app://localhost/index.html",
                  "committed address");
      }
      invoke.app->request_exit(0);
      return true;
    }
    return false;
  });

  builder.setup([&](const framework::AppHandle& app) -> framework::Status {
    if (scenario.name == "setup_fails") return std::unexpected("no main window");
    app->listen("from-page", [&](const json& payload) {
      std::lock_guard lock(ran_mutex);
      heard_in_process.push_back(payload);
    });
    auto window = app->create_window(framework::WindowSettings{
        .label = "main",
        .url = scenario.url,
        .title = "framework check",
        .inner_size = {800, 600},
        .drag_drop = scenario.name != "page_drop",
        .init_script = scenario.init_script,
    });
    if (!window) return std::unexpected(window.error());
    watch_route_requests();
    if (scenario.name == "drop" || scenario.name == "page_drop") {
      open_drag_source(temp);
      if (auto main = app->get_window("main")) {
        main->set_inner_size(600, 500);
        main->center();
      }
    }
    if (scenario.name == "window_ops") {
      auto second = app->create_window(framework::WindowSettings{
          .label = "second", .url = local, .title = "second", .inner_size = {400, 300}});
      if (!second) return std::unexpected(second.error());
      std::thread([app] { run_window_operations(app); }).detach();
    }
    if (scenario.name == "offline_hook") {
      // As the offline page does: no built-in error page; a failed navigation
      // shows a page of our own.
      auto main = *window;
      auto hooked = main->with_native([app, main](framework::NativeWebview& native) {
        native.set_builtin_error_page_enabled(false);
        native.add_navigation_completed(
            [app, main, &native, seen = std::make_shared<json>(json::array())](
                const framework::NavigationCompleted& done) {
              seen->push_back({{"success", done.is_success}, {"status", done.web_error_status}});
              if (!done.is_success) {
                native.load_html("<!doctype html><title>offline</title><p>offline</p>");
                return;
              }
              expect_eq(*seen,
                        json::array({{{"success", false}, {"status", 12}},
                                     {{"success", true}, {"status", 0}}}),
                        "navigation results");
              expect_eq(main->current_url(), "about:blank", "the shown page has no address");
              app->request_exit(0);
            });
      });
      if (!hooked) return std::unexpected(hooked.error());
    }
    return {};
  });

  auto built = framework::gtk::build_app(std::move(builder), std::move(services));
  if (!built) {
    std::cerr << "cannot build the app: " << built.error() << "\n";
    return 2;
  }
  framework::AppHandle app = *built;
  const pid_t window_manager =
      scenario.name == "window_ops" || scenario.name == "drop" || scenario.name == "page_drop"
          ? start_window_manager(temp)
          : 0;

  std::atomic<bool> finished = false;
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!finished && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      if (scenario.name == "persist_store" &&
          app->get_window("main")->current_url() == http_origin + "/set-cookie") {
        // Give the network process a moment to write the cookie store.
        std::this_thread::sleep_for(500ms);
        app->request_exit(0);
        return;
      }
      if ((scenario.name == "persist_find" || scenario.name == "persist_gone") &&
          !server.reports().empty()) {
        const std::string seen = server.reports().front();
        expect_eq(seen, scenario.name == "persist_find" ? "cookie:persisted=yes" : "cookie:",
                  scenario.name + ": cookie");
        app->request_exit(0);
        return;
      }
      if (scenario.name == "foreign_page" && !server.reports().empty()) {
        const json out = json::parse(server.reports().front(), nullptr, false);
        expect_eq(out["hasApi"], "undefined", "foreign page has no page API");
        expect_eq(out["internals"], "undefined", "foreign page has no internals");
        expect_eq(out["reply"], json{{"err", "Command frame_probe not allowed by ACL"}},
                  "foreign page's direct post");
        expect_eq(
            out["routed"],
            json{{"status", 200}, {"body", R"({"err":"Command frame_probe not allowed by ACL"})"}},
            "foreign page's post to the large-call route");
        expect_eq(app->get_window("main")->current_url(), http_origin + "/top.html",
                  "committed foreign address");
        app->request_exit(0);
        return;
      }
    }
    if (!finished) {
      std::lock_guard lock(checks_mutex);
      failures.push_back("timed out before the page reported");
      app->request_exit(1);
    }
  });

  const int code = app->run();
  finished = true;
  watcher.join();
  stop_process(window_manager);
  stop_process(display);
  {
    std::lock_guard lock(ran_mutex);
    for (const auto& command : ran) {
      if (command == "frame_probe") failures.push_back("a frame's call reached the handler");
    }
  }
  if (checks == 0) failures.push_back("no check ran");
  for (const auto& failure : failures) std::cerr << "FAILED " << failure << "\n";
  std::cerr << scenario.name << ": " << checks << " checks, " << failures.size() << " failed\n";
  return code == 0 && failures.empty() ? 0 : 1;
}
