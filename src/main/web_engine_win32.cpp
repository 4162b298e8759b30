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
  return [](framework::AppBuilder, framework::AppServices services)
             -> std::expected<framework::AppHandle, std::string> {
    const auto fail = [](const std::string& why) {
      fatal(std::string(framework::setup_failed_prefix) + why);
    };
    auto data = framework::win32::web_data_folder(services.info.identifier);
    if (!data) fail(data.error());
    auto engine = framework::win32::Win32Engine::create(std::move(services), *data);
    if (!engine) fail(engine.error());
    // The framework core that runs the program's windows over this engine comes next.
    fail("this build has no web view engine");
    return std::unexpected(std::string());
  };
}

}  // namespace ombel
