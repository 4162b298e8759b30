// Windows: the WebView2 engine, through WebView2Loader.dll beside the program. Without the
// loader, or on a machine without the runtime, starting a window ends the way a failed setup
// step does, with the framework's text and what is missing.
#include <expected>
#include <string>

#include "framework/app_services.h"
#include "framework/win32/win32_engine.h"
#include "src/main/fatal.h"
#include "src/main/web_engine.h"

namespace ombel {

framework::AppBuild web_view_engine() {
  return [](framework::AppBuilder builder, framework::AppServices services)
             -> std::expected<framework::AppHandle, std::string> {
    auto app = framework::win32::build_app(std::move(builder), std::move(services));
    if (!app) fatal(std::string(framework::setup_failed_prefix) + app.error());
    return app;
  };
}

}  // namespace ombel
