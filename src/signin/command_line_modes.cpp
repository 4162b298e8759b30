#include "src/signin/command_line_modes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace signin {

std::optional<CommandLineMode> command_line_mode(std::span<const std::string> args) {
  const auto has = [&](std::string_view flag) {
    return std::ranges::find(args, flag) != args.end();
  };
  if (has(signin_state_flag)) return CommandLineMode::signin_state;
  if (has(signout_flag)) return CommandLineMode::signout;
  return std::nullopt;
}

// This build has no shared sign-in yet: say so rather than open a window that
// the caller did not ask for.
void run_command_line_mode(CommandLineMode mode) {
  const std::string_view flag =
      mode == CommandLineMode::signin_state ? signin_state_flag : signout_flag;
  std::fprintf(stderr, "ombel-timezone: %.*s is not available in this build\n",
               static_cast<int>(flag.size()), flag.data());
  std::fflush(stderr);
  std::exit(2);
}

}  // namespace signin
