#include "framework/win32/win32_desktop.h"

#include <windows.h>

#include "framework/win32/win32_window.h"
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

// Runs `work(HWND, Win32Window&)` on the event loop with the window's own parts, or answers
// that it is closed (or not one of ours).
template <class F>
auto on_hwnd(const Webview& window, F work) {
  return window.on_open([&](EngineWindow& engine_window) {
    using R = std::invoke_result_t<F&, HWND, Win32Window&>;
    auto* ours = dynamic_cast<Win32Window*>(&engine_window);
    HWND hwnd = ours ? static_cast<HWND>(ours->native_handle()) : nullptr;
    if (!hwnd) {
      return R(std::unexpect, std::string(ours ? window_closed_text
                                                : "the window does not belong to this desktop"));
    }
    return work(hwnd, *ours);
  });
}

double scale_of(HWND hwnd) {
  const UINT dpi = ::GetDpiForWindow(hwnd);
  return dpi ? dpi / 96.0 : 1.0;
}

PhysicalSize size_of(const RECT& r) {
  return {static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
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

std::expected<std::optional<MonitorInfo>, std::string> Win32Desktop::current_monitor(
    Window& window) {
  return on_hwnd(window, [](HWND hwnd, Win32Window&) -> std::expected<std::optional<MonitorInfo>, std::string> {
    HMONITOR monitor = ::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL);
    if (!monitor) return std::optional<MonitorInfo>{};
    MonitorInfo info = monitor_info(monitor);
    info.scale_factor = scale_of(hwnd);
    return std::optional<MonitorInfo>(info);
  });
}

std::expected<PhysicalPosition, std::string> Win32Desktop::cursor_position() {
  POINT point{};
  if (!::GetCursorPos(&point)) return std::unexpected(std::string("no cursor position"));
  return PhysicalPosition{point.x, point.y};
}

std::expected<WindowFacts, std::string> Win32Desktop::window_facts(Window& window) {
  return on_hwnd(window, [](HWND hwnd, Win32Window& ours) -> std::expected<WindowFacts, std::string> {
    RECT client{};
    RECT frame{};
    ::GetClientRect(hwnd, &client);
    ::GetWindowRect(hwnd, &frame);
    POINT origin{0, 0};
    ::ClientToScreen(hwnd, &origin);
    const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
    const LONG_PTR ex_style = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    WindowFacts facts;
    facts.title = ours.title().value_or("");
    facts.inner_position = {origin.x, origin.y};
    facts.outer_position = {frame.left, frame.top};
    facts.inner_size = size_of(client);
    facts.outer_size = size_of(frame);
    facts.scale_factor = scale_of(hwnd);
    facts.maximized = ::IsZoomed(hwnd) != FALSE;
    facts.minimized = ::IsIconic(hwnd) != FALSE;
    facts.fullscreen = ours.is_fullscreen().value_or(false);
    facts.focused = ::GetForegroundWindow() == hwnd;
    facts.visible = ::IsWindowVisible(hwnd) != FALSE;
    facts.decorated = ours.is_decorated().value_or(true);
    facts.resizable = (style & WS_THICKFRAME) != 0;
    facts.minimizable = (style & WS_MINIMIZEBOX) != 0;
    facts.maximizable = (style & WS_MAXIMIZEBOX) != 0;
    facts.enabled = ::IsWindowEnabled(hwnd) != FALSE;
    facts.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
    return facts;
  });
}

Status Win32Desktop::toggle_maximize(Window& window) {
  auto maximized = window.is_maximized();
  if (!maximized) return std::unexpected(maximized.error());
  return *maximized ? window.unmaximize() : window.maximize();
}

Status Win32Desktop::set_window_visible(Window& window, bool visible) {
  return on_hwnd(window, [visible](HWND hwnd, Win32Window&) -> Status {
    ::ShowWindow(hwnd, visible ? SW_SHOW : SW_HIDE);
    return {};
  });
}

Status Win32Desktop::set_app_theme(std::optional<Theme>) { return std::unexpected(not_yet("the theme")); }

Status Win32Desktop::toggle_devtools(Webview&) { return std::unexpected(not_yet("the inspector")); }

std::expected<bool, std::string> Win32Desktop::devtools_open(Webview&) {
  return std::unexpected(not_yet("the inspector"));
}

std::expected<WebviewBounds, std::string> Win32Desktop::webview_bounds(Webview& webview) {
  // The web view fills the window's client area.
  return on_hwnd(webview, [](HWND hwnd, Win32Window&) -> std::expected<WebviewBounds, std::string> {
    RECT client{};
    ::GetClientRect(hwnd, &client);
    return WebviewBounds{.position = {0, 0}, .size = size_of(client)};
  });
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
