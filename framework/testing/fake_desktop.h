// The desktop of the in-memory test double: monitors, a cursor and window
// facts that tests set, and a record of what the command groups asked for.
#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "framework/desktop.h"
#include "framework/menu_model.h"

namespace framework::testing {

class FakeDesktop : public Desktop {
 public:
  std::expected<std::vector<MonitorInfo>, std::string> monitors() override;
  std::expected<std::optional<MonitorInfo>, std::string> primary_monitor() override;
  std::expected<std::optional<MonitorInfo>, std::string> current_monitor(Window& window) override;
  std::expected<PhysicalPosition, std::string> cursor_position() override;
  // The facts set for the window's label (else a visible window), with title
  // and the states the fake window keeps (maximized, fullscreen, decorated,
  // focused) read from it, and the app theme when one was set.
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
  void menus_changed() override;
  std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes) override;

  // Test side.
  void set_monitors(std::vector<MonitorInfo> monitors);
  void set_cursor(PhysicalPosition position);
  void set_facts(std::string label, WindowFacts facts);
  // Without one, decoding fails with "no image decoder".
  void set_decoder(std::function<std::expected<Image, std::string>(std::span<const std::uint8_t>)>);
  struct Popup {
    std::string window;
    std::shared_ptr<MenuNode> menu;
    std::optional<MenuAnchor> anchor;
  };
  std::vector<Popup> popups() const;
  int menu_changes() const;
  std::optional<Theme> app_theme() const;

 private:
  mutable std::mutex mutex_;
  std::vector<MonitorInfo> monitors_;
  PhysicalPosition cursor_;
  std::map<std::string, WindowFacts, std::less<>> facts_;
  std::map<std::string, bool, std::less<>> devtools_;
  std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> menus_;
  std::vector<Popup> popups_;
  int menu_changes_ = 0;
  std::optional<Theme> app_theme_;
  std::function<std::expected<Image, std::string>(std::span<const std::uint8_t>)> decoder_;
};

}  // namespace framework::testing
