#include "src/remote/remote_app.h"

namespace remote {

bool is_remote_desktop_app(std::string_view panel_url) {
  return panel_url.find("/app/remote-desktop") != std::string_view::npos;
}

}  // namespace remote
