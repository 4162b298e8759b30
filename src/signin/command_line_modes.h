// The command-line sign-in modes: another program asks this one about the shared sign-in and
// gets one line back, without a window.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shared-signin/src/net/http_client.h"

namespace signin {

enum class CommandLineMode { signin_state, signout };

inline constexpr std::string_view signin_state_flag = "--ombel-signin-state";
inline constexpr std::string_view signout_flag = "--ombel-signout";

// The mode the whole command line (program path included) asks for: the state flag wins over
// the sign-out flag wherever either stands; flags match exactly.
std::optional<CommandLineMode> command_line_mode(std::span<const std::string> args);

// Runs the mode whatever the sign-in switch says, prints its one line ("shared sign-in: ...")
// and gives the exit code: 0, or 2 when the sign-out failed (that line goes to standard
// error). `net` is for tests only.
int run_signin_mode(CommandLineMode mode, const shared_signin::HttpTestOptions& net = {});

// Runs the mode and ends the process with its exit code.
[[noreturn]] void run_command_line_mode(CommandLineMode mode);

}  // namespace signin
