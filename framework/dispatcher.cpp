/*
 * Takes a page call through admission first and lookup second, so a refused caller gets the same
 * answer whether or not the command exists. Admitted calls carry their grants and the responder in
 * one Invoke, which goes either to a plugin group's command or to the program's handler.
 */
#include "framework/dispatcher.h"

namespace framework {

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

std::string not_found_text(std::string_view key) {
  return "Command " + std::string(key) + " not found";
}

std::string plugin_not_found_text(std::string_view group) {
  return "plugin " + std::string(group) + " not found";
}

Dispatcher::Dispatcher(AccessCheck admit, std::vector<CommandGroup> groups, CommandHandler handler)
    : admit_(std::move(admit)), handler_(std::move(handler)) {
  // A later group with the same name replaces the earlier one.
  for (auto& group : groups) {
    auto name = group.name;
    groups_.insert_or_assign(std::move(name), std::move(group));
  }
}

void Dispatcher::dispatch(CallRequest request, ReplySink sink) const {
  Responder responder = make_reply_channel(std::move(sink));
  // Copied because request.command is moved into the invoke while later lookups and error texts
  // still need the key.
  const std::string key = request.command;

  const WindowHandle window = request.webview ? request.webview->window() : nullptr;
  std::optional<std::vector<const CommandGrant*>> grants;
  if (admit_ && window && request.page) {
    grants = admit_(key, window->label(), request.webview->label(), *request.page);
  }
  // Only a missing list refuses; an empty one still admits.
  if (!grants) {
    responder.reject(not_allowed_text(key));
    return;
  }

  Invoke invoke{
      .app = std::move(request.app),
      .webview = std::move(request.webview),
      .command = std::move(request.command),
      .body = std::move(request.body),
      .grants = std::move(*grants),
      .responder = std::move(responder),
  };

  // A plugin command never falls through to the program's handler, even when its group is unknown.
  if (auto plugin = split_plugin_command(key)) {
    auto group = groups_.find(plugin->group);
    if (group == groups_.end()) {
      invoke.reject(plugin_not_found_text(plugin->group));
      return;
    }
    auto command = group->second.commands.find(plugin->command);
    if (command == group->second.commands.end()) {
      invoke.reject(not_found_text(key));
      return;
    }
    command->second(std::move(invoke));
    return;
  }

  // The handler gets the invoke by name, not moved, so it can still be rejected here when the
  // handler returns false.
  if (!handler_ || !handler_(invoke)) invoke.reject(not_found_text(key));
}

}  // namespace framework
