// The framework's built-in command groups. Each group lives in its own file in
// this folder and is listed once in builtin_groups.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/command_group.h"
#include "framework/resources.h"

namespace framework {

// Every built-in group, in registration order. There is no tray group: its
// commands answer "plugin tray not found".
std::vector<CommandGroup> builtin_command_groups();

CommandGroup event_command_group();      // listen, unlisten, emit, emit_to
CommandGroup path_command_group();       // path texts and base directories
CommandGroup app_command_group();        // identity and versions
CommandGroup window_command_group();     // monitors, window geometry and states
CommandGroup webview_command_group();    // web views and the inspector
CommandGroup resources_command_group();  // close
CommandGroup image_command_group();      // images as resources
CommandGroup menu_command_group();       // menus as resources

// Texts the groups share.
std::string resource_not_found_text(ResourceId rid);  // "resource id N not found"
std::string image_not_found_text(ResourceId rid);     // "resource id N is not an image"
// "`COMMAND` is only available on macOS"
std::string macos_only_text(std::string_view command);
// "`COMMAND` only means something on SYSTEM; a desktop window has none"
std::string mobile_only_text(std::string_view command, std::string_view system);

}  // namespace framework
