// The desktop around the windows on Win32: monitors and the cursor from the system.
#pragma once

#include "framework/desktop.h"
#include "framework/win32/main_loop.h"

namespace framework::win32 {

class Win32Desktop final : public Desktop {
 public:
  Win32Desktop() = default;

  std::expected<std::vector<MonitorInfo>, std::string> monitors() override;
  std::expected<std::optional<MonitorInfo>, std::string> primary_monitor() override;
  std::expected<std::optional<MonitorInfo>, std::string> current_monitor(Window& window) override;
  std::expected<PhysicalPosition, std::string> cursor_position() override;

  std::expected<WindowFacts, std::string> window_facts(Window& window) override;
  Status toggle_maximize(Window& window) override;
  Status set_window_visible(Window& window, bool visible) override;
  Status set_app_theme(std::optional<Theme> theme) override;

  Status toggle_devtools(Webview& webview) override;
  std::expected<bool, std::string> devtools_open(Webview& webview) override;
  std::expected<WebviewBounds, std::string> webview_bounds(Webview& webview) override;

  Status set_window_menu(Window& window, std::shared_ptr<MenuNode> menu) override;
  std::shared_ptr<MenuNode> window_menu(Window& window) override;
  Status popup_menu(Window& window, std::shared_ptr<MenuNode> menu,
                    std::optional<MenuAnchor> anchor) override;
  void menus_changed() override {}

  std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes) override;

};

}  // namespace framework::win32
