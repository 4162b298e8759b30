// The resources group: a page lets go of an image or menu it holds by id.
#include "framework/plugins/groups.h"
#include "framework/plugins/plugin_args.h"

namespace framework {
namespace {

void close(Invoke invoke) {
  ArgReader args(invoke);
  auto rid = plugin_args::required_rid(args, invoke.command);
  if (!rid) return void(invoke.reject(rid.error()));
  if (!invoke.app->resources().close(*rid)) {
    return void(invoke.reject(resource_not_found_text(*rid)));
  }
  invoke.resolve(nullptr);
}

}  // namespace

std::string resource_not_found_text(ResourceId rid) {
  return "resource id " + std::to_string(rid) + " not found";
}

CommandGroup resources_command_group() {
  return CommandGroup{.name = "resources", .commands = {{"close", close}}};
}

}  // namespace framework
