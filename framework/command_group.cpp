#include "framework/command_group.h"

namespace framework {

std::optional<PluginCommandName> split_plugin_command(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (!key.starts_with(prefix)) return std::nullopt;
  key.remove_prefix(prefix.size());
  const auto bar = key.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return PluginCommandName{key.substr(0, bar), key.substr(bar + 1)};
}

}  // namespace framework
