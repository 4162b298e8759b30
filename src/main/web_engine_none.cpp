// The Windows build has no web view engine yet: starting a window ends the way a
// failed setup step does, with the framework's text.
#include <expected>
#include <string>

#include "framework/app_services.h"
#include "src/main/fatal.h"
#include "src/main/web_engine.h"

namespace ombel {

framework::AppBuild web_view_engine() {
  return [](framework::AppBuilder, framework::AppServices)
             -> std::expected<framework::AppHandle, std::string> {
    fatal(std::string(framework::setup_failed_prefix) + "this build has no web view engine");
  };
}

}  // namespace ombel
