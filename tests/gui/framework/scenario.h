// A scenario of the framework check: the window it opens, the page script it
// runs, the commands it adds to the shared ones, and what it checks.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/app_builder.h"
#include "tests/gui/support/check.h"
#include "tests/gui/support/loopback_http.h"
#include "tests/gui/support/registry.h"
#include "tests/gui/support/supervisor.h"

namespace framework_check {

using gui_check::expect_eq;
using nlohmann::json;

// One run of a scenario, as its hooks see it.
struct Run {
  std::string scenario;
  std::string phase;  // of a scenario that runs several times over the same web data
  std::filesystem::path temp;
  gui_check::LoopbackHttp& server;
  std::string http_origin;
  std::string quoted_origin;  // as a script's string literal
};

struct Scenario {
  // The runs over one web data folder, each a fresh program; empty: one run.
  std::vector<std::string> phases{};
  // Runs openbox beside the X server.
  bool window_manager = false;
  // Runs under the program's own application context instead of the stand-in.
  bool program_context = false;
  bool drag_drop = true;
  // The command the page reports its results with.
  std::string done_command = "done";
  // Pages of another origin the loopback server serves, by path.
  std::function<std::map<std::string, std::string>()> pages{};
  std::function<std::string(const Run&)> init_script{};
  // Where the main window opens; the local index page when empty.
  std::function<framework::WindowUrl(const Run&)> url{};
  // Commands of this scenario's page beside the shared ones; true when handled.
  std::function<bool(framework::Invoke&, const Run&)> command{};
  // Checks the page's results. False when the scenario carries on by itself
  // (and ends the app later); true to end it now.
  std::function<bool(const json&, framework::Invoke&, const Run&)> done{};
  // Setup steps before and after the main window opens.
  std::function<framework::Status(const framework::AppHandle&, const Run&)> before_window{};
  std::function<framework::Status(const framework::AppHandle&, const Run&)> after_window{};
  // Asked every 50 ms while the app runs; true once it ended the app.
  std::function<bool(const framework::AppHandle&, const Run&)> poll{};
  // Instead of running the scenario's runs and requiring each to pass:
  // judges them itself. Returns the exit code.
  std::function<int(gui_check::Supervisor&)> supervise{};
};

using Registry = gui_check::Registry<Scenario>;

// An answer that would run as script if the framework pasted it into one.
inline const std::string hostile_text =
    "\"); window.__pwned = 1; //</script><script>window.__pwned=1";

// The window's initialisation script runs in every top-level document; the
// scenario scripts stay in the app's own pages unless they say otherwise.
inline const framework::WindowUrl& local_index() {
  static const framework::WindowUrl url = framework::WindowUrl::local("index.html");
  return url;
}

}  // namespace framework_check
