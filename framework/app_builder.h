// What the program registers before the application is built: its command
// handler, its setup step, and (for tests) extra command groups.
#pragma once

#include <functional>
#include <vector>

#include "framework/app.h"
#include "framework/command_group.h"
#include "framework/invoke.h"
#include "framework/status.h"

namespace framework {

// Called for every admitted call that is not a "plugin:" command. True:
// handled (answered, or moved into a task that answers it). False: the
// framework answers "Command " + name + " not found".
using CommandHandler = std::function<bool(Invoke)>;

// Runs once, on the event-loop thread, when the loop is ready and before any
// window exists. An error ends the program with "Failed to setup app: " + error.
using SetupStep = std::function<Status(const AppHandle&)>;

// Runs once on the event-loop thread as soon as the toolkit has started (display open, locale
// and environment settled), before the web engine is set up: the place to start work that can
// run beside the engine's own start-up and that the setup step will wait for. Not run when the
// session bus cannot be reached: another thread looking for it could then hang.
using ToolkitReadyHook = std::function<void()>;

class AppBuilder {
 public:
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& setup(SetupStep step);
  AppBuilder& command_group(CommandGroup group);
  AppBuilder& on_toolkit_ready(ToolkitReadyHook hook);

  const CommandHandler& handler() const { return handler_; }
  const SetupStep& setup_step() const { return setup_; }
  const ToolkitReadyHook& toolkit_ready_hook() const { return toolkit_ready_; }
  // The built-in groups, then the extra ones.
  std::vector<CommandGroup> command_groups() const;

 private:
  CommandHandler handler_;
  SetupStep setup_;
  ToolkitReadyHook toolkit_ready_;
  std::vector<CommandGroup> extra_groups_;
};

// The text with which a failed setup step ends the program.
inline constexpr std::string_view setup_failed_prefix = "Failed to setup app: ";

}  // namespace framework
