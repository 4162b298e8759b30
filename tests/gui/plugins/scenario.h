// A scenario of the command-group check: the page script that calls the
// groups, the commands it adds, and what it checks in the page's results.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/app_builder.h"
#include "tests/gui/support/check.h"
#include "tests/gui/support/registry.h"

namespace plugins_check {

using gui_check::expect;
using gui_check::expect_eq;
using nlohmann::json;

struct Scenario {
  // The page script's body; it starts with the shared helpers (attempt,
  // until, report) and ends by reporting.
  std::function<std::string()> script{};
  // Commands of this scenario's page; true when handled.
  std::function<bool(framework::Invoke&)> command{};
  // Checks what the page reported, in its report's handler.
  std::function<void(const json& results, framework::Invoke&, const framework::AppInfo&)> check{};
};

using Registry = gui_check::Registry<Scenario>;

// The answer a call reported, failing the check when it reported none.
inline json ok_of(const json& results, const char* name) {
  const json& entry = results[name];
  if (!entry.is_object() || !entry.contains("ok")) {
    expect(false, std::string(name) + " answered", entry);
    return nullptr;
  }
  return entry["ok"];
}

}  // namespace plugins_check
