// The framework's built-in command groups. Each group lives in its own file in
// this folder and is listed once in builtin_groups.cpp.
#pragma once

#include <vector>

#include "framework/command_group.h"

namespace framework {

// Every built-in group, in registration order. There is no tray group: its
// commands answer "plugin tray not found".
std::vector<CommandGroup> builtin_command_groups();

// "plugin:event|listen", "unlisten", "emit", "emit_to".
CommandGroup event_command_group();

}  // namespace framework
