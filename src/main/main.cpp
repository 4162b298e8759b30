// The program's entry: builds the application context, names the process,
// hands over to a command-line mode when asked, then runs the framework's
// event loop with the command handler and the setup step.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "framework/app_builder.h"
#include "framework/context.h"
#include "framework/gtk/gtk_app.h"
#include "platform/system.h"
#include "src/main/command_line.h"
#include "src/main/command_table.h"
#include "src/main/context_thread.h"
#include "src/main/early_first_page.h"
#include "src/main/fatal.h"
#include "src/main/setup.h"
#include "src/main/start_address.h"
#include "src/signin/command_line_modes.h"

int main(int argc, char** argv) {
  auto context = std::make_shared<const framework::AppContext>(
      ombel::build_context_on_own_thread(make_asset_table()));

  platform::set_app_identity(context->settings.identifier);

  const std::vector<std::string> args = ombel::collect_args(argc, argv);
  if (auto mode = signin::command_line_mode(args)) signin::run_command_line_mode(*mode);

  ombel::set_env_switch_if_unset("WEBKIT_DISABLE_DMABUF_RENDERER");
  ombel::set_env_switch_if_unset("WEBKIT_DISABLE_COMPOSITING_MODE");

  std::string start_url = ombel::choose_start_url(args);
  ombel::SetupArgs setup_args{.title = ombel::window_title(), .start_url = std::move(start_url)};
  const ombel::BootLanguageSource settings{
      .identifier = context->settings.identifier,
      .publisher = context->settings.publisher,
      .product_name = context->settings.product_name,
  };

  // The sign-in hand-off and the installer-language lookup start once GTK is up and run beside
  // the web engine's start; the setup step waits for them.
  auto first_page =
      std::make_shared<ombel::EarlyFirstPage>([start_url = setup_args.start_url, settings] {
        return ombel::first_page_inputs(start_url, settings);
      });

  framework::AppBuilder builder;
  builder.invoke_handler(ombel::handle_invoke)
      .on_toolkit_ready([first_page] { first_page->start(); })
      .setup([setup_args = std::move(setup_args), first_page](const framework::AppHandle& app) {
        return ombel::setup_app(app, setup_args, [&] { return first_page->take(); });
      });

  auto app = framework::gtk::build_app(std::move(builder), framework::make_app_services(context));
  if (!app) ombel::fatal("error while running ombel desktop shell: " + app.error());
  const int code = (*app)->run();
  // Runtime threads may still be busy; ending here, without static
  // destructors, keeps them from touching objects that are being torn down.
  (*app)->cleanup_before_exit();
  std::fflush(nullptr);
  std::_Exit(code);
}
