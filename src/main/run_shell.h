// The program's windowed run, from the chosen start address to the end of the event loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/app_builder.h"
#include "framework/context.h"

namespace ombel {

// Chooses the start address and the title, registers the command handler and the setup
// step, builds the application with `build` and runs its event loop;
// gives the loop's exit code. A failed build is fatal, before anything of the setup step
// (the sign-in hand-off included) has run.
int run_shell(const std::vector<std::string>& args,
              const std::shared_ptr<const framework::AppContext>& context,
              const framework::AppBuild& build);

}  // namespace ombel
