// The web inspector toggled open and closed by the page; the window still
// answers after it.
#include "tests/gui/plugins/scenario.h"

namespace plugins_check {
namespace {

// Toggles the web inspector twice from the page and checks each state on the native side. Both
// toggles are the same command, so between them the page calls ombel_gate_show, whose handler asks
// the desktop whether the inspector is open. The pauses give the inspector time to appear and to
// go before the next question; the final state is read in the report's handler.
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

}  // namespace

GUI_SCENARIO(Scenario, devtools){
    .script = [] { return std::string(devtools_script); },
    .command =
        [](framework::Invoke& invoke) {
          if (invoke.command != "ombel_gate_show") return false;
          // Asked by the page while the inspector should be open.
          auto open = invoke.app->desktop().devtools_open(*invoke.webview);
          // A failed query counts as a failure here, just like an inspector that is closed.
          expect(open && *open, "the inspector is open after the first toggle");
          invoke.resolve(nullptr);
          return true;
        },
    .check =
        [](const json& results, framework::Invoke& invoke, const framework::AppInfo&) {
          // Both toggles answer null, so these replies show that the calls succeeded but not which
          // state followed.
          expect_eq(results["open"], json{{"ok", nullptr}}, "inspector opened");
          expect_eq(results["close"], json{{"ok", nullptr}}, "inspector closed");
          expect_eq(results["title"], json{{"ok", "plugins check"}}, "the window still answers");
          expect(results["size"]["ok"]["width"] == 640, "web view size", results["size"]);
          auto open = invoke.app->desktop().devtools_open(*invoke.webview);
          expect(open && !*open, "the inspector is closed after the second toggle");
        },
};

}  // namespace plugins_check
