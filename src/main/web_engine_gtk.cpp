/*
 * Requests two WebKit environment switches first, then returns a callable that, when invoked,
 * moves the builder and services into the GTK application build.
 */
#include "framework/app_services.h"
#include "framework/gtk/gtk_app.h"
#include "src/main/command_line.h"
#include "src/main/web_engine.h"

namespace ombel {

framework::AppBuild web_view_engine() {
  set_env_switch_if_unset("WEBKIT_DISABLE_DMABUF_RENDERER");
  set_env_switch_if_unset("WEBKIT_DISABLE_COMPOSITING_MODE");
  return [](framework::AppBuilder builder, framework::AppServices services) {
    return framework::gtk::build_app(std::move(builder), std::move(services));
  };
}

}  // namespace ombel
