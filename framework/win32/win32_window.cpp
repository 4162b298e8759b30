// The toplevel window: its Win32 class and messages, and the window manager's
// operations and queries.
#include "framework/win32/win32_window.h"

#include <cmath>
#include <vector>

#include "platform/process.h"
#include <utility>

namespace framework::win32 {

namespace {

constexpr wchar_t window_class[] = L"OmbelWebWindow";
constexpr LONG_PTR framed = WS_OVERLAPPEDWINDOW;
// What a frameless window keeps: no caption, no sizing border.
constexpr LONG_PTR frameless = WS_POPUP | WS_MINIMIZEBOX;

std::string last_error_text(const char* what) {
  return std::string(what) + ": " + platform::system_error_text(static_cast<int>(::GetLastError()));
}

void register_class() {
  static const bool done = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ::DefWindowProcW;  // replaced per window once it is ours
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = window_class;
    return ::RegisterClassExW(&wc) != 0;
  }();
  (void)done;
}

// An icon from RGBA rows, top-down; none when the picture is empty or malformed.
HICON make_icon(const WindowIcon& icon) {
  if (icon.width == 0 || icon.height == 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
    return nullptr;
  }
  std::vector<std::uint8_t> bgra(icon.rgba.size());
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    bgra[i] = icon.rgba[i + 2];
    bgra[i + 1] = icon.rgba[i + 1];
    bgra[i + 2] = icon.rgba[i];
    bgra[i + 3] = icon.rgba[i + 3];
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = static_cast<LONG>(icon.width);
  header.bV5Height = -static_cast<LONG>(icon.height);  // top-down
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00ff0000;
  header.bV5GreenMask = 0x0000ff00;
  header.bV5BlueMask = 0x000000ff;
  header.bV5AlphaMask = 0xff000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (!color || !bits) return nullptr;
  std::copy(bgra.begin(), bgra.end(), static_cast<std::uint8_t*>(bits));
  HBITMAP mask = ::CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1,
                                nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON made = ::CreateIconIndirect(&info);
  ::DeleteObject(color);
  ::DeleteObject(mask);
  return made;
}

}  // namespace

Win32Window::Win32Window(std::shared_ptr<const WindowContext> context, EngineWindowSetup setup)
    : context_(std::move(context)), setup_(std::move(setup)), first_address_(setup_.start_address) {
  placement_.length = sizeof placement_;
}

Win32Window::~Win32Window() {
  if (hwnd_) ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
}

std::expected<std::shared_ptr<Win32Window>, std::string> Win32Window::create(
    std::shared_ptr<const WindowContext> context, EngineWindowSetup setup) {
  register_class();
  auto window = std::shared_ptr<Win32Window>(new Win32Window(std::move(context), std::move(setup)));
  const WindowSettings& s = window->setup_.settings;
  const auto title = platform::win32::to_utf16(s.title).value_or(L"");
  const LONG_PTR style = s.decorations ? framed : frameless;
  window->framed_style_ = framed;
  HWND hwnd = ::CreateWindowExW(0, window_class, title.c_str(), static_cast<DWORD>(style),
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return std::unexpected(last_error_text("the window cannot be made"));
  window->hwnd_ = hwnd;
  window->self_ = window;
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window.get()));
  ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Window::window_proc));
  if (HICON icon = make_icon(window->setup_.icon)) {
    ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  (void)window->set_inner_size(s.inner_size.width, s.inner_size.height);
  (void)window->center();
  if (s.visible) {
    ::ShowWindow(hwnd, s.maximized ? SW_SHOWMAXIMIZED : (s.focused ? SW_SHOW : SW_SHOWNOACTIVATE));
  } else if (s.maximized) {
    // Shown later, maximized: the placement says so now.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ::GetWindowPlacement(hwnd, &placement);
    placement.showCmd = SW_HIDE;
    placement.flags |= WPF_RESTORETOMAXIMIZED;
    ::SetWindowPlacement(hwnd, &placement);
  }
  window->start_webview();
  return window;
}

LRESULT CALLBACK Win32Window::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      fit_webview();
      break;
    case WM_GETMINMAXINFO:
      if (setup_.settings.min_inner_size) {
        RECT frame{0, 0, static_cast<LONG>(std::lround(setup_.settings.min_inner_size->width * scale())),
                   static_cast<LONG>(std::lround(setup_.settings.min_inner_size->height * scale()))};
        ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE, 0);
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = frame.right - frame.left;
        info->ptMinTrackSize.y = frame.bottom - frame.top;
        return 0;
      }
      break;
    case WM_SETFOCUS:
      if (controller_) controller_->MoveFocus(webview2::COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      break;
    case WM_ACTIVATE:
      if (auto events = setup_.events.lock()) events->focus_changed(LOWORD(wparam) != WA_INACTIVE);
      break;
    case WM_CLOSE:
      ::DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY: {
      if (controller_) controller_->Close();
      controller_ = nullptr;
      webview_ = nullptr;
      waiting_.clear();
      if (auto events = setup_.events.lock()) events->window_closed();
      break;
    }
    case WM_NCDESTROY: {
      const LRESULT result = ::DefWindowProcW(hwnd_, message, wparam, lparam);
      ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      HWND gone = std::exchange(hwnd_, nullptr);
      if (context_->forget) context_->forget(gone);
      auto keep = std::move(self_);  // this may be the last reference
      return result;
    }
    default:
      break;
  }
  return ::DefWindowProcW(hwnd_, message, wparam, lparam);
}

Status Win32Window::alive() const {
  if (!hwnd_) return std::unexpected(std::string(window_closed_text));
  return {};
}

double Win32Window::scale() const {
  const UINT dpi = hwnd_ ? ::GetDpiForWindow(hwnd_) : 0;
  return dpi ? dpi / 96.0 : 1.0;
}

void Win32Window::fit_webview() {
  if (!controller_ || !hwnd_) return;
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  controller_->put_Bounds(client);
}

Status Win32Window::show() {
  if (auto ok = alive(); !ok) return ok;
  ::ShowWindow(hwnd_, ::IsWindowVisible(hwnd_) ? SW_SHOW : SW_SHOWNORMAL);
  return {};
}

Status Win32Window::set_focus() {
  if (auto ok = alive(); !ok) return ok;
  ::SetForegroundWindow(hwnd_);
  ::SetFocus(hwnd_);
  return {};
}

Status Win32Window::set_fullscreen(bool fullscreen) {
  if (auto ok = alive(); !ok) return ok;
  if (fullscreen == fullscreen_) return {};
  if (fullscreen) {
    ::GetWindowPlacement(hwnd_, &placement_);
    framed_style_ = ::GetWindowLongPtrW(hwnd_, GWL_STYLE);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
    ::SetWindowLongPtrW(hwnd_, GWL_STYLE, (framed_style_ & ~framed) | WS_POPUP | WS_VISIBLE);
    const RECT& r = monitor.rcMonitor;
    ::SetWindowPos(hwnd_, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  } else {
    ::SetWindowLongPtrW(hwnd_, GWL_STYLE, framed_style_ | WS_VISIBLE);
    ::SetWindowPlacement(hwnd_, &placement_);
    ::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  }
  fullscreen_ = fullscreen;
  return {};
}

Status Win32Window::maximize() {
  if (auto ok = alive(); !ok) return ok;
  ::ShowWindow(hwnd_, SW_MAXIMIZE);
  return {};
}

Status Win32Window::unmaximize() {
  if (auto ok = alive(); !ok) return ok;
  if (::IsZoomed(hwnd_)) ::ShowWindow(hwnd_, SW_RESTORE);
  return {};
}

Status Win32Window::set_inner_size(double width, double height) {
  if (auto ok = alive(); !ok) return ok;
  RECT frame{0, 0, static_cast<LONG>(std::lround(width * scale())),
             static_cast<LONG>(std::lround(height * scale()))};
  ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
  // A maximized window takes the size for when it is restored.
  if (::IsZoomed(hwnd_)) ::ShowWindow(hwnd_, SW_RESTORE);
  if (!::SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    return std::unexpected(last_error_text("the window cannot take that size"));
  }
  return {};
}

Status Win32Window::center() {
  if (auto ok = alive(); !ok) return ok;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  RECT window{};
  ::GetWindowRect(hwnd_, &window);
  const RECT& area = monitor.rcWork;
  const LONG w = window.right - window.left;
  const LONG h = window.bottom - window.top;
  ::SetWindowPos(hwnd_, nullptr, area.left + (area.right - area.left - w) / 2,
                 area.top + (area.bottom - area.top - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return {};
}

Status Win32Window::close() {
  if (auto ok = alive(); !ok) return ok;
  // Posted: the caller may be inside one of the window's own messages. Answers still owed
  // to the page go first (the call that asked for the close is one of them).
  if (answers_owed_ > 0) {
    if (close_waiting_) return {};
    if (::SetTimer(hwnd_, close_wait_timer, close_answer_wait_ms, &close_wait_over)) {
      close_waiting_ = true;
      return {};
    }
  }
  if (!::PostMessageW(hwnd_, WM_CLOSE, 0, 0)) return std::unexpected(last_error_text("close"));
  return {};
}

Status Win32Window::set_decorations(bool decorated) {
  if (auto ok = alive(); !ok) return ok;
  if (fullscreen_) {
    framed_style_ = decorated ? framed : frameless;
    return {};
  }
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  const LONG_PTR visible = ::GetWindowLongPtrW(hwnd_, GWL_STYLE) & (WS_VISIBLE | WS_MAXIMIZE);
  ::SetWindowLongPtrW(hwnd_, GWL_STYLE, (decorated ? framed : frameless) | visible);
  // The page keeps its size: the frame grows or goes around it.
  RECT frame = client;
  ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE, 0);
  ::SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return {};
}

Status Win32Window::set_title(std::string_view title) {
  if (auto ok = alive(); !ok) return ok;
  const auto wide = platform::win32::to_utf16(title);
  if (!wide) return std::unexpected(std::string("the title is not UTF-8"));
  ::SetWindowTextW(hwnd_, wide->c_str());
  return {};
}

std::expected<bool, std::string> Win32Window::is_maximized() const {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return ::IsZoomed(hwnd_) != FALSE;
}

std::expected<bool, std::string> Win32Window::is_fullscreen() const {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return fullscreen_;
}

std::expected<bool, std::string> Win32Window::is_decorated() const {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  if (fullscreen_) return (framed_style_ & WS_CAPTION) == WS_CAPTION;
  return (::GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}

std::expected<bool, std::string> Win32Window::is_focused() const {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return ::GetForegroundWindow() == hwnd_;
}

std::expected<std::string, std::string> Win32Window::title() const {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
  return platform::win32::to_utf8(text);
}

std::expected<LogicalSize, std::string> Win32Window::inner_size() const {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  return LogicalSize{(client.right - client.left) / scale(), (client.bottom - client.top) / scale()};
}

std::expected<LogicalSize, std::string> Win32Window::outer_size() const {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  RECT window{};
  ::GetWindowRect(hwnd_, &window);
  return LogicalSize{(window.right - window.left) / scale(), (window.bottom - window.top) / scale()};
}

std::expected<LogicalPosition, std::string> Win32Window::outer_position() const {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  RECT window{};
  ::GetWindowRect(hwnd_, &window);
  return LogicalPosition{window.left / scale(), window.top / scale()};
}

std::expected<double, std::string> Win32Window::scale_factor() const {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return scale();
}

}  // namespace framework::win32
