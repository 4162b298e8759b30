// The desktop around the windows on Win32: monitors and the cursor from the system,
// menus as Win32 menus of the window, the inspector of WebView2, the theme and WIC.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>

#include "framework/desktop.h"
#include "framework/menu_model.h"
#include "framework/win32/main_loop.h"

namespace framework::win32 {

class Win32Desktop final : public Desktop {
 public:
  // `loop` runs pop-up menus after the call that asked and redraws changed menu bars;
  // without one (tests of decoding alone) both happen at once.
  explicit Win32Desktop(MainLoop* loop = nullptr) : loop_(loop) {}
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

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
  void menus_changed() override;

  std::expected<Image, std::string> decode_image(std::span<const std::uint8_t> bytes) override;

  // The menu commands' range: a window's bar, then its latest pop-up.
  static constexpr UINT first_bar_command = 0x0100;
  static constexpr UINT first_popup_command = 0x8000;
  static constexpr UINT last_command = 0xEFFF;

 private:
  // A window of ours with menus: its procedure sees WM_COMMAND first (win32_menus.cpp).
  struct WindowMenus {
    std::weak_ptr<Window> window;
    WNDPROC previous = nullptr;
    std::shared_ptr<MenuNode> bar_menu;
    HMENU bar = nullptr;  // owned by the window while it is set
    std::map<UINT, std::weak_ptr<MenuNode>> bar_commands;
    std::map<UINT, std::weak_ptr<MenuNode>> popup_commands;
  };

  static LRESULT CALLBACK menu_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // Event-loop thread, all of them.
  WindowMenus& menus_of(HWND hwnd, const std::shared_ptr<Window>& window);
  void draw_bar(HWND hwnd, WindowMenus& entry);
  void run_command(HWND hwnd, UINT command);
  void forget(HWND hwnd);
  void run_later(std::function<void()> work);

  MainLoop* loop_ = nullptr;
  std::map<HWND, WindowMenus> menus_;
  // Work posted to the loop asks this before it touches the desktop.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The app's own theme, when it chose one; asked from any thread.
  std::mutex theme_mutex_;
  std::optional<Theme> app_theme_;
};

// The theme windows show: the app's choice, else the user's "apps use light theme"
// setting, light when it is not set.
Theme effective_theme(std::optional<Theme> app_choice);

}  // namespace framework::win32
