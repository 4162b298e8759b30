// The command-line sign-in modes: another program asks this one about the
// shared sign-in and gets one line back, without a window.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace signin {

enum class CommandLineMode { signin_state, signout };

inline constexpr std::string_view signin_state_flag = "--ombel-signin-state";
inline constexpr std::string_view signout_flag = "--ombel-signout";

// The mode the whole command line (program path included) asks for: the state
// flag wins over the sign-out flag; flags match exactly.
std::optional<CommandLineMode> command_line_mode(std::span<const std::string> args);

// Runs the mode and ends the process.
[[noreturn]] void run_command_line_mode(CommandLineMode mode);

}  // namespace signin
