// A framework command group: the commands a page reaches as
// "plugin:" + group + "|" + command.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/invoke.h"

namespace framework {

using GroupCommand = std::function<void(Invoke)>;

struct CommandGroup {
  std::string name{};
  // Each command answers its call through the Invoke.
  std::map<std::string, GroupCommand, std::less<>> commands{};
};

struct PluginCommandName {
  std::string_view group;
  std::string_view command;
};

// "plugin:event|listen" -> {"event", "listen"}; nothing for a name without the
// prefix or the bar.
std::optional<PluginCommandName> split_plugin_command(std::string_view key);

}  // namespace framework
