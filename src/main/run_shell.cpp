#include "src/main/run_shell.h"

#include <utility>

#include "src/main/command_table.h"
#include "src/main/fatal.h"
#include "src/main/setup.h"
#include "src/main/startup/start_address.h"

namespace ombel {

using ombel::startup::choose_start_url;
using ombel::startup::window_title;

int run_shell(const std::vector<std::string>& args,
              const std::shared_ptr<const framework::AppContext>& context,
              const framework::AppBuild& build) {
  std::string start_url = choose_start_url(args);
  SetupArgs setup_args{.title = window_title(), .start_url = std::move(start_url)};
  const startup::BootLanguageSource settings{
      .identifier = context->settings.identifier,
      .publisher = context->settings.publisher,
      .product_name = context->settings.product_name,
  };
  framework::AppBuilder builder;
  builder.invoke_handler(handle_invoke)
      .setup([setup_args = std::move(setup_args), settings](const framework::AppHandle& app) {
        return setup_app(app, setup_args, settings);
      });

  auto app = build(std::move(builder), framework::make_app_services(context));
  if (!app) fatal("error while running ombel desktop shell: " + app.error());
  const int code = (*app)->run();
  // Runtime threads may still be busy; the caller ends the process without static
  // destructors, so that they never touch objects being torn down.
  (*app)->cleanup_before_exit();
  return code;
}

}  // namespace ombel
