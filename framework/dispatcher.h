// From a received page call to its handler: admission by the committed page,
// then a framework command group ("plugin:" names) or the program's handler.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_builder.h"
#include "framework/app_services.h"
#include "framework/command_group.h"
#include "framework/invoke.h"

namespace framework {

struct CallRequest {
  AppHandle app{};
  WebviewHandle webview{};
  std::string command{};
  InvokeBody body = nlohmann::json::object();
  // The page the call is judged by (the web view's last committed top-level page); none
  // admits nothing.
  std::shared_ptr<const CommittedPage> page{};
};

std::string not_allowed_text(std::string_view key);         // "Command K not allowed by ACL"
std::string not_found_text(std::string_view key);           // "Command K not found"
std::string plugin_not_found_text(std::string_view group);  // "plugin G not found"

class Dispatcher {
 public:
  Dispatcher(AccessCheck admit, std::vector<CommandGroup> groups, CommandHandler handler);

  // Answers through `sink` exactly once, now or later. Runs the handler on the
  // calling thread.
  void dispatch(CallRequest request, ReplySink sink) const;

 private:
  AccessCheck admit_;
  std::map<std::string, CommandGroup, std::less<>> groups_;
  CommandHandler handler_;
};

}  // namespace framework
