// The webview group: the app's web views, their place in their windows and
// the web inspector. Each command is about the web view named by the optional
// "label" argument, or else the calling one.
#include "framework/plugins/groups.h"
#include "framework/plugins/plugin_args.h"

namespace framework {
namespace {

void get_all_webviews(Invoke invoke) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& window : invoke.app->windows()) {
    if (auto view = window->webview()) {
      list.push_back({{"label", view->label()}, {"windowLabel", window->label()}});
    }
  }
  invoke.resolve(std::move(list));
}

void internal_toggle_devtools(Invoke invoke) {
  ArgReader args(invoke);
  auto view = plugin_args::target_webview(args, invoke);
  if (!view) return void(invoke.reject(view.error()));
  auto done = invoke.app->desktop().toggle_devtools(**view);
  if (!done) return void(invoke.reject(done.error()));
  invoke.resolve(nullptr);
}

template <class Pick>
GroupCommand from_bounds(Pick pick) {
  return [pick](Invoke invoke) {
    ArgReader args(invoke);
    auto view = plugin_args::target_webview(args, invoke);
    if (!view) return void(invoke.reject(view.error()));
    auto bounds = invoke.app->desktop().webview_bounds(**view);
    if (!bounds) return void(invoke.reject(bounds.error()));
    invoke.resolve(pick(*bounds));
  };
}

}  // namespace

CommandGroup webview_command_group() {
  using B = const WebviewBounds&;
  return CommandGroup{
      .name = "webview",
      .commands =
          {
              {"get_all_webviews", get_all_webviews},
              {"internal_toggle_devtools", internal_toggle_devtools},
              {"webview_position", from_bounds([](B b) { return to_json(b.position); })},
              {"webview_size", from_bounds([](B b) { return to_json(b.size); })},
          },
  };
}

}  // namespace framework
