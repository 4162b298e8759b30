/*
 * Gathers the command groups that the other files build into one vector; the order of the calls is
 * the registration order, so a new group needs a line here.
 */
#include "framework/plugins/groups.h"

namespace framework {

std::vector<CommandGroup> builtin_command_groups() {
  std::vector<CommandGroup> groups;
  groups.push_back(event_command_group());
  groups.push_back(path_command_group());
  groups.push_back(app_command_group());
  groups.push_back(window_command_group());
  groups.push_back(webview_command_group());
  groups.push_back(resources_command_group());
  groups.push_back(image_command_group());
  groups.push_back(menu_command_group());
  return groups;
}

}  // namespace framework
