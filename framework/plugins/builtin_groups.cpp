#include "framework/plugins/groups.h"

namespace framework {

std::vector<CommandGroup> builtin_command_groups() {
  std::vector<CommandGroup> groups;
  groups.push_back(event_command_group());
  return groups;
}

}  // namespace framework
