// What the program registers before the application is built: its command
// handler, its setup step, and (for tests) extra command groups.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/command_group.h"
#include "framework/invoke.h"
#include "framework/status.h"

namespace framework {

// Called for every admitted call that is not a "plugin:" command. True:
// handled (answered, or moved into a task that answers it). False: not
// handled, the call left as it came; the framework answers
// "Command " + name + " not found".
using CommandHandler = std::function<bool(Invoke&)>;

// Runs once, on the event-loop thread, when the loop is ready and before any
// window exists. An error ends the program with "Failed to setup app: " + error.
using SetupStep = std::function<Status(const AppHandle&)>;

class AppBuilder {
 public:
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& setup(SetupStep step);
  AppBuilder& command_group(CommandGroup group);

  const CommandHandler& handler() const { return handler_; }
  const SetupStep& setup_step() const { return setup_; }
  // The groups registered here; the engine's build puts the built-in ones before them.
  std::vector<CommandGroup> command_groups() const;

 private:
  CommandHandler handler_;
  SetupStep setup_;
  std::vector<CommandGroup> extra_groups_;
};

struct AppServices;

// An engine's build of the application from the program's registrations and services; fails
// when the engine cannot start. Nothing of the setup step has run when it fails.
using AppBuild = std::function<std::expected<AppHandle, std::string>(AppBuilder, AppServices)>;

// The text with which a failed setup step ends the program.
inline constexpr std::string_view setup_failed_prefix = "Failed to setup app: ";

}  // namespace framework
