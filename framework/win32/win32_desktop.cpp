/*
 * Answers questions about monitors, the cursor, windows and the theme by asking Windows at the
 * time of the call. The only state kept between these calls is the app's theme choice, which
 * theme_mutex_ guards because it may be read from other threads. Calls about one window or web
 * view go through on_hwnd, which gives a lambda the native handle and the Win32Window behind it. A
 * theme change is stored first and then painted through run_later, since the repaint looks for
 * windows on the thread it runs on.
 */
#include "framework/win32/win32_desktop.h"

#include <windows.h>

#include "framework/win32/on_hwnd.h"
#include "framework/win32/wic_image_decoder.h"
#include "framework/win32/win32_window.h"
#include "platform/win32_text.h"

namespace framework::win32 {

namespace {

constexpr wchar_t window_class[] = L"OmbelWebWindow";

// The title bar in the theme's colours (Windows 10 20H1 and later; older ones keep theirs).
void paint_frame(HWND hwnd, Theme theme) {
  using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  // Looked up once, on the first call, and kept for the life of the process. The library is not
  // freed, so the function pointer stays valid.
  static const auto set_attribute = [] {
    // The search is limited to the system folder, so a file of the same name beside the program is
    // not loaded.
    HMODULE dwm = ::LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return dwm ? reinterpret_cast<SetAttribute>(
                     reinterpret_cast<void*>(::GetProcAddress(dwm, "DwmSetWindowAttribute")))
               : nullptr;
  }();
  constexpr DWORD use_immersive_dark_mode = 20;
  const BOOL dark = theme == Theme::dark;
  if (set_attribute) set_attribute(hwnd, use_immersive_dark_mode, &dark, sizeof dark);
}

// EnumThreadWindows also reports windows of other classes on the thread, so the class name decides
// which get the theme. A name cut off at 31 characters is still longer than window_class and
// cannot match by accident. The LPARAM carries the Theme value itself, not a pointer.
BOOL CALLBACK paint_if_ours(HWND hwnd, LPARAM theme) {
  wchar_t name[32] = {};
  if (::GetClassNameW(hwnd, name, 32) && std::wstring_view(name) == window_class) {
    paint_frame(hwnd, static_cast<Theme>(theme));
  }
  // TRUE keeps the enumeration going; FALSE would leave the remaining windows unpainted.
  return TRUE;
}

// Positions are virtual-screen coordinates and may be negative, so only the differences become
// unsigned: a monitor from left -1920 to right 0 has position -1920 and width 1920. The scale is a
// plain 1 here; current_monitor replaces it with that of the window.
MonitorInfo monitor_info(HMONITOR monitor) {
  MONITORINFOEXW info{};
  // The size tells GetMonitorInfoW that this is the extended structure, the one with room for
  // szDevice.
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

// `list` is the vector on the stack of monitors(). The pointer holds because EnumDisplayMonitors
// makes all its callbacks before it returns.
BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
  reinterpret_cast<std::vector<MonitorInfo>*>(list)->push_back(monitor_info(monitor));
  return TRUE;
}

// 96 DPI is a scale of 1, so 144 gives 1.5; the divisor is a double to keep the fraction.
// GetDpiForWindow returns 0 for an invalid handle, which falls back to 1.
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
  // The primary monitor's top-left corner is the origin of the virtual screen, so the point (0, 0)
  // lies on it.
  HMONITOR primary = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!primary) return std::optional<MonitorInfo>{};
  return std::optional<MonitorInfo>(monitor_info(primary));
}

std::expected<std::optional<MonitorInfo>, std::string> Win32Desktop::current_monitor(
    Window& window) {
  return on_hwnd(window, [](HWND hwnd, Win32Window&) -> std::expected<std::optional<MonitorInfo>, std::string> {
    // With MONITOR_DEFAULTTONULL a window that touches no monitor yields null. That is reported as
    // an empty optional, not as an error or as the nearest monitor.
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
  std::optional<Theme> chosen;
  {
    // The lock covers only the copy, so it is not held during the registry read or the work on the
    // window.
    std::lock_guard lock(theme_mutex_);
    chosen = app_theme_;
  }
  const Theme theme = effective_theme(chosen);
  return on_hwnd(window, [theme](HWND hwnd, Win32Window& ours) -> std::expected<WindowFacts, std::string> {
    RECT client{};
    RECT frame{};
    ::GetClientRect(hwnd, &client);
    ::GetWindowRect(hwnd, &frame);
    // The client area's own origin, mapped to the screen, gives the inner position. The outer one
    // comes from the window rectangle, which includes the frame.
    POINT origin{0, 0};
    ::ClientToScreen(hwnd, &origin);
    const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
    const LONG_PTR ex_style = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    WindowFacts facts;
    // A title that cannot be read becomes empty instead of failing the whole call; the fullscreen
    // and decorated facts below have fallbacks as well.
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
    facts.theme = theme;
    return facts;
  });
}

Status Win32Desktop::toggle_maximize(Window& window) {
  // If the present state cannot be read, its error is returned and the window is left alone.
  auto maximized = window.is_maximized();
  if (!maximized) return std::unexpected(maximized.error());
  return *maximized ? window.unmaximize() : window.maximize();
}

// ShowWindow returns whether the window was visible before, not whether the call worked, so its
// result says nothing about success.
Status Win32Desktop::set_window_visible(Window& window, bool visible) {
  return on_hwnd(window, [visible](HWND hwnd, Win32Window&) -> Status {
    ::ShowWindow(hwnd, visible ? SW_SHOW : SW_HIDE);
    return {};
  });
}

Theme effective_theme(std::optional<Theme> app_choice) {
  if (app_choice) return *app_choice;
  // Starts as light, so a missing value, or one that is not a DWORD, ends as Theme::light. Only a
  // successful read of 0 gives dark.
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS read = ::RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return read == ERROR_SUCCESS && light == 0 ? Theme::dark : Theme::light;
}

// An empty `theme` drops the app's choice and goes back to the user's setting. `shown` is worked
// out here and captured by value, so the posted work needs neither the lock nor app_theme_.
Status Win32Desktop::set_app_theme(std::optional<Theme> theme) {
  {
    std::lock_guard lock(theme_mutex_);
    app_theme_ = theme;
  }
  const Theme shown = effective_theme(theme);
  // The windows of the loop's thread, now and as they are.
  run_later([shown] {
    ::EnumThreadWindows(::GetCurrentThreadId(), &paint_if_ours, static_cast<LPARAM>(shown));
  });
  return {};
}

Status Win32Desktop::toggle_devtools(Webview& webview) {
  // WebView2 opens its inspector (or brings it forward) but has no call that closes it.
  return on_hwnd(webview, [](HWND, Win32Window& ours) -> Status {
    // Asking again while the inspector is open does not close it, and the call still reports
    // success.
    ours.with_webview([](webview2::ICoreWebView2& view) { view.OpenDevToolsWindow(); });
    return {};
  });
}

// There is no true or false answer on this platform, so callers must be ready for the error.
std::expected<bool, std::string> Win32Desktop::devtools_open(Webview& webview) {
  return on_hwnd(webview, [](HWND, Win32Window&) -> std::expected<bool, std::string> {
    return std::unexpected(std::string("WebView2 does not tell whether its inspector is open"));
  });
}

std::expected<WebviewBounds, std::string> Win32Desktop::webview_bounds(Webview& webview) {
  // The web view fills the window's client area.
  return on_hwnd(webview, [](HWND hwnd, Win32Window&) -> std::expected<WebviewBounds, std::string> {
    RECT client{};
    ::GetClientRect(hwnd, &client);
    return WebviewBounds{.position = {0, 0}, .size = size_of(client)};
  });
}

std::expected<Image, std::string> Win32Desktop::decode_image(std::span<const std::uint8_t> bytes) {
  return decode_image_bytes(bytes);
}

}  // namespace framework::win32
