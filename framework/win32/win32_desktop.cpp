#include "framework/win32/win32_desktop.h"

#include <windows.h>

#include "platform/win32_text.h"

namespace framework::win32 {

namespace {

// What this engine does not do yet, said as such rather than pretended.
std::string not_yet(std::string_view what) {
  return std::string(what) + " is not available with the WebView2 engine yet";
}

MonitorInfo monitor_info(HMONITOR monitor) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  ::GetMonitorInfoW(monitor, &info);
  const RECT& r = info.rcMonitor;
  const RECT& w = info.rcWork;
  return {
      .name = platform::win32::to_utf8(info.szDevice),
      .position = {r.left, r.top},
      .size = {static_cast<std::uint32_t>(r.right - r.left),
               static_cast<std::uint32_t>(r.bottom - r.top)},
      .work_area_position = {w.left, w.top},
      .work_area_size = {static_cast<std::uint32_t>(w.right - w.left),
                         static_cast<std::uint32_t>(w.bottom - w.top)},
      .scale_factor = 1,
  };
}

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<std::vector<MonitorInfo>*>(list)->push_back(monitor_info(monitor));
  return TRUE;
}

}  // namespace

std::expected<std::vector<MonitorInfo>, std::string> Win32Desktop::monitors() {
  std::vector<MonitorInfo> list;
  ::EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&list));
  return list;
}

std::expected<std::optional<MonitorInfo>, std::string> Win32Desktop::primary_monitor() {
  HMONITOR primary = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!primary) return std::optional<MonitorInfo>{};
  return std::optional<MonitorInfo>(monitor_info(primary));
}

std::expected<std::optional<MonitorInfo>, std::string> Win32Desktop::current_monitor(Window&) {
  return std::unexpected(not_yet("the window's monitor"));
}

std::expected<PhysicalPosition, std::string> Win32Desktop::cursor_position() {
  POINT point{};
  if (!::GetCursorPos(&point)) return std::unexpected(std::string("no cursor position"));
  return PhysicalPosition{point.x, point.y};
}

std::expected<WindowFacts, std::string> Win32Desktop::window_facts(Window&) {
  return std::unexpected(not_yet("a look at the window"));
}

Status Win32Desktop::toggle_maximize(Window& window) {
  auto maximized = window.is_maximized();
  if (!maximized) return std::unexpected(maximized.error());
  return *maximized ? window.unmaximize() : window.maximize();
}

Status Win32Desktop::set_window_visible(Window&, bool) {
  return std::unexpected(not_yet("hiding a window"));
}

Status Win32Desktop::set_app_theme(std::optional<Theme>) { return std::unexpected(not_yet("the theme")); }

Status Win32Desktop::toggle_devtools(Webview&) { return std::unexpected(not_yet("the inspector")); }

std::expected<bool, std::string> Win32Desktop::devtools_open(Webview&) {
  return std::unexpected(not_yet("the inspector"));
}

std::expected<WebviewBounds, std::string> Win32Desktop::webview_bounds(Webview&) {
  return std::unexpected(not_yet("the web view's bounds"));
}

Status Win32Desktop::set_window_menu(Window&, std::shared_ptr<MenuNode>) {
  return std::unexpected(not_yet("a menu bar"));
}

std::shared_ptr<MenuNode> Win32Desktop::window_menu(Window&) { return nullptr; }

Status Win32Desktop::popup_menu(Window&, std::shared_ptr<MenuNode>, std::optional<MenuAnchor>) {
  return std::unexpected(not_yet("a pop-up menu"));
}

std::expected<Image, std::string> Win32Desktop::decode_image(std::span<const std::uint8_t>) {
  return std::unexpected(not_yet("image decoding"));
}

}  // namespace framework::win32
