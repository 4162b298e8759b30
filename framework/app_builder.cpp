#include "framework/app_builder.h"

namespace framework {

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

AppBuilder& AppBuilder::command_group(CommandGroup group) {
  extra_groups_.push_back(std::move(group));
  return *this;
}

std::vector<CommandGroup> AppBuilder::command_groups() const { return extra_groups_; }

}  // namespace framework
