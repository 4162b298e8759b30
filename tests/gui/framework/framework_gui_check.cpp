// Runs one scenario of the framework on real WebKitGTK: a window, a test
// command handler and a small stand-in application context. Run without a
// supervisor it supervises: each run of the scenario is this program again.
// Exit code 0 when every check held.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "config/app_context.h"
#include "framework/app_builder.h"
#include "framework/args.h"
#include "framework/gtk/gtk_app.h"
#include "framework/page_api.h"
#include "scenario.h"
#include "tests/gui/support/display.h"
#include "tests/gui/support/supervisor.h"

namespace framework_check {
namespace {

using namespace std::chrono_literals;

// The markup holds no script of its own, so whatever runs in this page was put there by the
// scenario's initialisation script.
constexpr std::string_view placeholder_page =
    "<!doctype html><html><head><title>placeholder</title></head>"
    "<body><p>local page</p></body></html>";

// The policy restricts connections only: a fetch from this page is refused, while the policy says
// nothing about scripts, so the scenario's own script still runs.
constexpr std::string_view csp_page =
    "<!doctype html><html><head><title>policy</title>"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"connect-src 'none'\">"
    "</head><body><p>local page with a content policy</p></body></html>";

// Gives the app just enough context to open a window and judge calls. An asset path other than the
// two handled here yields nullopt, and the admission rule below decides by command key, window
// label and page before a command can reach the scenario's handler.
framework::AppServices stand_in_services() {
  return framework::AppServices{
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
        // The closing slash is part of the test: without it, a longer host name that merely begins
        // with app.example.org would be admitted as well.
        if (!page.local && !page.address.starts_with("https://app.example.org/")) {
          return std::nullopt;
        }
        // An empty list of grants still admits the call, because the optional holds a value; only
        // nullopt refuses it.
        return std::vector<const framework::CommandGrant*>{};
      },
      .page_api_scripts = {std::string(framework::page_api_script())},
      .page_api_pages = {"https://app.example.org"},
      .page_api_local_pages = true,
  };
}

// The commands every scenario's page may call.
bool shared_command(framework::Invoke& invoke) {
  const std::string& command = invoke.command;
  // The comma operator answers the call first and then returns true, which tells the handler that
  // the command was taken.
  if (command == "echo") return invoke.resolve(*invoke.json()), true;
  if (command == "hostile") return invoke.resolve(hostile_text), true;
  // Answers with the text's size rather than the text, so a page can send megabytes and get back
  // one number. A value of another type is rejected with the reader's own message.
  if (command == "length") {
    framework::ArgReader args(invoke);
    auto data = args.required_string("data");
    if (!data) return invoke.reject(data.error()), true;
    return invoke.resolve(data->size()), true;
  }
  // A call without a byte body is still answered, with a count and a sum of 0.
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
    // The task takes its own copy of the call, since the reference belongs to a handler that may
    // have returned by the time the answer is given.
    invoke.app->runtime().spawn([invoke] {
      std::this_thread::sleep_for(20ms);
      invoke.resolve("later");
    });
    return true;
  }
  // Never answered: the page sees the call cancelled.
  return command == "dropped";
}

// Turns the results of the child runs into one exit code, unless the scenario brings its own
// judge, whose result is then returned as it is.
int supervise(const std::string& name, const Scenario& scenario) {
  gui_check::Supervisor supervisor("framework-gui");
  if (scenario.supervise) return scenario.supervise(supervisor);
  bool passed = true;
  if (scenario.phases.empty()) passed = supervisor.run_passes({name});
  // The run stands before "&& passed" so that it takes place even after a failure: if the first of
  // two phases fails, the second still runs and the result is 1.
  for (const auto& phase : scenario.phases) passed = supervisor.run_passes({name, phase}) && passed;
  return passed ? 0 : 1;
}

// Returns 2 when the display or the app cannot be set up. Otherwise the app's exit code and the
// scenario's label go to the final verdict.
int run(const std::string& name, const std::string& phase, const Scenario& scenario) {
  auto display = gui_check::start_display();
  if (!display) {
    std::cerr << "cannot start Xvfb\n";
    return 2;
  }
  // The environment is set before the app is built, so that processes it starts inherit it. The 0
  // keeps a value the caller has already set, while LANG is replaced whatever it was.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  setenv("LANG", "C.UTF-8", 1);

  gui_check::LoopbackHttp server(scenario.pages ? scenario.pages()
                                                : std::map<std::string, std::string>{});
  // Run holds a reference to the server, and the hooks get this one object, so both have to
  // outlive the app's loop and the watcher.
  const Run run{.scenario = name,
                .phase = phase,
                .temp = gui_check::run_folder(),
                .server = server,
                .http_origin = server.origin(),
                .quoted_origin = "\"" + server.origin() + "\""};

  std::mutex ran_mutex;
  std::vector<std::string> ran;

  framework::AppServices services =
      scenario.program_context
          ? framework::make_app_services(std::make_shared<const framework::AppContext>(
                build_app_context(make_asset_table())))
          : stand_in_services();

  framework::AppBuilder builder;
  builder.invoke_handler([&](framework::Invoke invoke) {
    {
      // Recorded before any dispatch, so that a command nobody handles is listed too; the check
      // for frame_probe at the end relies on it. The inner block releases the lock before hooks
      // run.
      std::lock_guard lock(ran_mutex);
      ran.push_back(invoke.command);
    }
    // The order decides who answers: a shared command cannot be replaced by a scenario, and a
    // scenario's command hook comes before the done command. False leaves the call to the
    // framework, which reports the command as not found.
    if (shared_command(invoke)) return true;
    if (scenario.command && scenario.command(invoke, run)) return true;
    if (invoke.command != scenario.done_command) return false;
    const json results = *invoke.json();
    invoke.resolve(nullptr);
    // Without a done hook the report alone ends the app. A hook that returns false keeps it
    // running until something else requests the exit.
    if (!scenario.done || scenario.done(results, invoke, run)) invoke.app->request_exit(0);
    return true;
  });

  builder.setup([&](const framework::AppHandle& app) -> framework::Status {
    if (scenario.before_window) {
      // A failed step returns here, before the window exists, so no page starts against a
      // half-prepared scenario.
      if (auto status = scenario.before_window(app, run); !status) return status;
    }
    auto window = app->create_window(framework::WindowSettings{
        .label = "main",
        .url = scenario.url ? scenario.url(run) : local_index(),
        .title = "framework check",
        .inner_size = {800, 600},
        .drag_drop = scenario.drag_drop,
        .init_script = scenario.init_script ? scenario.init_script(run) : "",
    });
    if (!window) return std::unexpected(window.error());
    if (scenario.after_window) return scenario.after_window(app, run);
    return {};
  });

  auto built = framework::gtk::build_app(std::move(builder), std::move(services));
  if (!built) {
    std::cerr << "cannot build the app: " << built.error() << "\n";
    return 2;
  }
  framework::AppHandle app = *built;
  auto window_manager = scenario.window_manager ? gui_check::start_window_manager(run.temp)
                                                : gui_check::OwnedProcess{};

  std::atomic<bool> finished = false;
  // Polls the scenario on a thread of its own, because run() occupies the main one, and doubles as
  // the time limit.
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!finished && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
      if (scenario.poll && scenario.poll(app, run)) return;
    }
    // The loop ends on either condition; only a run that is still going has timed out.
    if (!finished) {
      gui_check::fail("timed out before the page reported");
      app->request_exit(1);
    }
  });

  const int code = app->run();
  finished = true;
  // The watcher uses app, run and finished by reference, so it is joined before anything it may
  // touch is torn down.
  watcher.join();
  window_manager.stop();
  display.stop();
  {
    std::lock_guard lock(ran_mutex);
    for (const auto& command : ran) {
      // Scenarios send frame_probe only in calls that must be refused, so one arrival here means
      // that a refusal did not hold.
      if (command == "frame_probe") gui_check::fail("a frame's call reached the handler");
    }
  }
  return gui_check::finish(phase.empty() ? name : name + " " + phase, code);
}

}  // namespace
}  // namespace framework_check

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: framework_gui_check SCENARIO [PHASE]\n";
    return 2;
  }
  const std::string name = argv[1];
  const auto* scenario = framework_check::Registry::instance().find(name);
  if (!scenario) {
    std::cerr << "unknown scenario " << name << "\n";
    return 2;
  }
  // The name is looked up first, so an unknown one ends with 2 on either side. The phase argument
  // counts only in a supervised run; the supervising side works from the scenario's own phase list
  // or judge.
  if (!gui_check::is_supervised_run()) return framework_check::supervise(name, *scenario);
  return framework_check::run(name, argc == 3 ? argv[2] : "", *scenario);
}
