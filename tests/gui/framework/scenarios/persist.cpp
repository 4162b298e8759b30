// Web data across runs over one data folder: the first run stores a local
// storage item and a cookie, the next finds both, a run that clears the
// browsing data leaves nothing for the last.
#include <chrono>
#include <thread>

#include "tests/gui/framework/scenario.h"

namespace framework_check {
namespace {

using namespace std::chrono_literals;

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

std::string run_name(const Run& run) { return "persist_" + run.phase; }

bool check_storage(const json& results, framework::Invoke& invoke, const Run& run) {
  const std::string name = run_name(run);
  const json expected_before =
      run.phase == "find" || run.phase == "clear" ? json("across runs") : json(nullptr);
  expect_eq(results["before"], expected_before, name + ": local storage");
  // The cookie goes through the loopback server; the app carries on there.
  const std::string next = run.phase == "store" ? "/set-cookie" : "/check-cookie";
  auto window = invoke.window();
  auto app = invoke.app;
  invoke.app->runtime().spawn(
      [window, app, clear = run.phase == "clear", next, origin = run.http_origin] {
        if (clear) {
          expect_eq(window->clear_all_browsing_data().has_value(), true, "cleared");
          app->request_exit(0);
          return;
        }
        window->navigate(origin + next);
      });
  return false;
}

bool check_cookie(const framework::AppHandle& app, const Run& run) {
  if (run.phase == "store" &&
      app->get_window("main")->current_url() == run.http_origin + "/set-cookie") {
    // Give the network process a moment to write the cookie store.
    std::this_thread::sleep_for(500ms);
    app->request_exit(0);
    return true;
  }
  if ((run.phase == "find" || run.phase == "gone") && !run.server.reports().empty()) {
    const std::string seen = run.server.reports().front();
    expect_eq(seen,
              run.phase == "find" ? "cookie:persisted=yes" : "cookie:", run_name(run) + ": cookie");
    app->request_exit(0);
    return true;
  }
  return false;
}

}  // namespace

GUI_SCENARIO(Scenario, persist){
    .phases = {"store", "find", "clear", "gone"},
    .init_script =
        [](const Run& run) {
          return gui_check::replace_all(std::string(persist_script), "STORE",
                                        run.phase == "store" ? "true" : "false");
        },
    .done = check_storage,
    .poll = check_cookie,
};

}  // namespace framework_check
