#include "src/main/startup/start_address.h"

#include "build_settings.h"
#include "platform/system.h"
#include "weburl/url.h"

namespace ombel::startup {

const std::string_view PANEL_URL = build_settings::panel_url;

std::string choose_start_url(std::span<const std::string> args) {
  if (args.size() < 2) return std::string(PANEL_URL);
  const std::string& typed = args[1];
  auto candidate = weburl::parse(typed);
  auto panel = weburl::parse(PANEL_URL);
  if (!candidate || !panel) return std::string(PANEL_URL);
  if (candidate->scheme() != "https" || !candidate->has_host()) return std::string(PANEL_URL);
  if (candidate->hostname() != panel->hostname()) return std::string(PANEL_URL);
  return typed;
}

std::string window_title(std::uint16_t ui_language) {
  if ((ui_language & 0x3ff) == 0x29) return "ساعتِ جهانی";
  return "World Clock";
}

std::string window_title() { return window_title(platform::user_default_ui_language()); }

}  // namespace ombel::startup
