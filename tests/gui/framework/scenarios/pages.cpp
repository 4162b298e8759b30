// What a window shows and under which address calls are judged: the
// program's own local page and context, a failed navigation with a page of
// our own instead of the built-in one, and a call from a document whose
// navigation away is still provisional.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "config/app_context.h"
#include "tests/gui/framework/scenario.h"

namespace framework_check {
namespace {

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

void check_local_page(const json& results, framework::Invoke& invoke) {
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

// As the offline page does: no built-in error page; a failed navigation
// shows a page of our own.
framework::Status show_own_error_page(const framework::AppHandle& app, const Run&) {
  auto main = app->get_window("main");
  auto hooked = main->with_native([app, main](framework::NativeWebview& native) {
    native.set_builtin_error_page_enabled(false);
    native.add_navigation_completed([app, main, &native,
                                     seen = std::make_shared<json>(json::array())](
                                        const framework::NavigationCompleted& done) {
      seen->push_back({{"success", done.is_success}, {"status", done.web_error_status}});
      if (!done.is_success) {
        native.load_html("<!doctype html><title>offline</title><p>offline</p>");
        return;
      }
      expect_eq(
          *seen,
          json::array({{{"success", false}, {"status", 12}}, {{"success", true}, {"status", 0}}}),
          "navigation results");
      expect_eq(main->current_url(), "about:blank", "the shown page has no address");
      app->request_exit(0);
    });
  });
  if (!hooked) return std::unexpected(hooked.error());
  return {};
}

bool provisional_command(framework::Invoke& invoke, const Run& run) {
  if (invoke.command == "committed_url") return invoke.resolve(invoke.webview->current_url()), true;
  if (invoke.command == "navigate_slow") {
    invoke.window()->navigate(run.http_origin + "/slow.html");
    return invoke.resolve(nullptr), true;
  }
  return false;
}

}  // namespace

GUI_SCENARIO(Scenario, local_page){
    .program_context = true,
    .done_command = "ombel_app_ready",
    .init_script = [](const Run&) { return std::string(local_page_script); },
    .done =
        [](const json& results, framework::Invoke& invoke, const Run&) {
          check_local_page(results, invoke);
          return true;
        },
};

GUI_SCENARIO(Scenario, offline_hook){
    .url =
        [](const Run&) {
          return framework::WindowUrl::external(
              "http://127.0.0.1:" + std::to_string(closed_port()) + "/");
        },
    .after_window = show_own_error_page,
};

GUI_SCENARIO(Scenario, provisional){
    .init_script =
        [](const Run& run) {
          return gui_check::replace_all(std::string(provisional_script), "HTTP_ORIGIN",
                                        run.quoted_origin);
        },
    .command = provisional_command,
    .done =
        [](const json& results, framework::Invoke&, const Run&) {
          expect_eq(results,
                    json{{"seen", "ombel-app://localhost/index.html"},
                         {"large", "ombel-app://localhost/index.html"}},
                    "a call during a provisional load is judged by the committed address");
          return true;
        },
};

}  // namespace framework_check
