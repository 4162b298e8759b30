// Runs one scenario of the framework's command groups on real WebKitGTK: the
// program's own application context, its local page, and a page script that
// calls the groups through the page API and reports what it got. Run without
// a supervisor it supervises: the scenario runs as this program again, on a
// display and window manager of its own. Exit code 0 when every check held.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "config/app_context.h"
#include "framework/app_builder.h"
#include "framework/gtk/gtk_app.h"
#include "scenario.h"
#include "tests/gui/support/display.h"
#include "tests/gui/support/supervisor.h"

namespace plugins_check {
namespace {

using namespace std::chrono_literals;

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

int run(const std::string& name, const Scenario& scenario) {
  auto display = gui_check::start_display();
  if (!display) {
    std::cerr << "cannot start Xvfb\n";
    return 2;
  }
  // Maximising and focus must be real.
  auto window_manager = gui_check::start_window_manager(gui_check::run_folder());
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("LANG", "C.UTF-8", 1);
  // A fixed theme, whatever the machine's settings say.
  setenv("GTK_THEME", "Adwaita", 1);

  const std::string init_script =
      "(function () { if (location.origin !== \"ombel-app://localhost\") return;"
      "addEventListener(\"DOMContentLoaded\", async () => {" +
      std::string(prelude) + scenario.script() + "}); })();";

  auto services = framework::make_app_services(
      std::make_shared<const framework::AppContext>(build_app_context(make_asset_table())));
  const framework::AppInfo info = services.info;

  framework::AppBuilder builder;
  builder.invoke_handler([&](framework::Invoke invoke) {
    if (scenario.command && scenario.command(invoke)) return true;
    if (invoke.command != "ombel_app_ready") return false;
    const json results = *invoke.json();
    invoke.resolve(nullptr);
    scenario.check(results, invoke, info);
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
      gui_check::fail("timed out before the page reported");
      app->request_exit(1);
    }
  });
  const int code = app->run();
  finished = true;
  watcher.join();
  window_manager.stop();
  display.stop();
  return gui_check::finish(name, code);
}

}  // namespace
}  // namespace plugins_check

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: plugins_gui_check SCENARIO\n";
    return 2;
  }
  const std::string name = argv[1];
  const auto* scenario = plugins_check::Registry::instance().find(name);
  if (!scenario) {
    std::cerr << "unknown scenario " << name << "\n";
    return 2;
  }
  if (gui_check::is_supervised_run()) return plugins_check::run(name, *scenario);
  gui_check::Supervisor supervisor("plugins-gui");
  return supervisor.run_passes({name}) ? 0 : 1;
}
