// What the command groups need of the desktop around the windows: monitors,
// the cursor, window geometry and states, the web inspector, menus and image
// decoding. Usable from any thread; the backend does the work on its event
// loop thread. Positions and sizes are physical pixels.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/image.h"
#include "framework/status.h"
#include "framework/window.h"

namespace framework {

struct MenuNode;

struct PhysicalPosition {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct MonitorInfo {
  std::string name{};  // the output's connector name ("VGA-0"), may be empty
  PhysicalPosition position{};
  PhysicalSize size{};
  PhysicalPosition work_area_position{};
  PhysicalSize work_area_size{};
  double scale_factor = 1;
  bool operator==(const MonitorInfo&) const = default;
};

enum class Theme { light, dark };

// One look at a window, taken at once.
struct WindowFacts {
  std::string title{};
  PhysicalPosition inner_position{};  // of the client area, on the screen
  PhysicalPosition outer_position{};  // of the frame the window manager drew
  PhysicalSize inner_size{};
  PhysicalSize outer_size{};
  double scale_factor = 1;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool focused = false;
  bool visible = false;
  bool decorated = true;
  bool resizable = true;
  bool closable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool enabled = true;
  bool always_on_top = false;
  Theme theme = Theme::light;
};

// Where the web view sits inside its window.
struct WebviewBounds {
  PhysicalPosition position{};
  PhysicalSize size{};
};

// Where a pop-up menu opens: logical pixels inside the web view.
struct MenuAnchor {
  double x = 0;
  double y = 0;
};

// The event a page hears when one of its menu items is chosen; the payload is
// the item's id.
inline constexpr std::string_view menu_event_name = "menu-event";

class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual std::expected<std::vector<MonitorInfo>, std::string> monitors() = 0;
  // The monitor the system calls primary, or else the first.
  virtual std::expected<std::optional<MonitorInfo>, std::string> primary_monitor() = 0;
  // The monitor that holds most of the window.
  virtual std::expected<std::optional<MonitorInfo>, std::string> current_monitor(
      Window& window) = 0;
  virtual std::expected<PhysicalPosition, std::string> cursor_position() = 0;

  virtual std::expected<WindowFacts, std::string> window_facts(Window& window) = 0;
  // Maximizes a window that is not, restores one that is.
  virtual Status toggle_maximize(Window& window) = 0;
  virtual Status set_window_visible(Window& window, bool visible) = 0;
  // The app's preferred theme; nothing goes back to the system's.
  virtual Status set_app_theme(std::optional<Theme> theme) = 0;

  // Opens the web inspector of a web view, or closes it when open.
  virtual Status toggle_devtools(Webview& webview) = 0;
  virtual std::expected<bool, std::string> devtools_open(Webview& webview) = 0;
  virtual std::expected<WebviewBounds, std::string> webview_bounds(Webview& webview) = 0;

  // Shows `menu` as the window's menu bar; null takes the bar away.
  virtual Status set_window_menu(Window& window, std::shared_ptr<MenuNode> menu) = 0;
  virtual std::shared_ptr<MenuNode> window_menu(Window& window) = 0;
  // Opens `menu` as a pop-up over the window, at `anchor` or at the pointer.
  virtual Status popup_menu(Window& window, std::shared_ptr<MenuNode> menu,
                            std::optional<MenuAnchor> anchor) = 0;
  // A menu changed: menu bars that show it are drawn again.
  virtual void menus_changed() = 0;

  // PNG or ICO bytes to RGBA (the largest picture of an ICO file).
  virtual std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes) = 0;
};

// The monitor whose area holds `point`; nothing when none does.
std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors,
                                      PhysicalPosition point);

nlohmann::json to_json(const PhysicalPosition& position);
nlohmann::json to_json(const PhysicalSize& size);
nlohmann::json to_json(const MonitorInfo& monitor);
std::string_view theme_name(Theme theme);  // "light", "dark"

}  // namespace framework
