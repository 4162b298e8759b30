// The program's entry: builds the application context, names the process,
// hands over to a command-line mode when asked, then runs the framework's
// event loop with the command handler and the setup step.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "framework/context.h"
#include "platform/system.h"
#include "src/main/command_line.h"
#include "src/main/context_thread.h"
#include "src/main/run_shell.h"
#include "src/main/web_engine.h"
#include "src/signin/command_line_modes.h"

int main(int argc, char** argv) {
  auto context = std::make_shared<const framework::AppContext>(
      ombel::build_context_on_own_thread(make_asset_table()));

  platform::set_app_identity(context->settings.identifier);

  const std::vector<std::string> args = ombel::program_args(argc, argv);
  if (auto mode = signin::command_line_mode(args)) signin::run_command_line_mode(*mode);

  const int code = ombel::run_shell(args, context, ombel::web_view_engine());
  std::fflush(nullptr);
  std::_Exit(code);
}
