// Menus of the WebView2 engine: a window's menu bar and pop-up menus as Win32 menus drawn
// from the page's menu tree; a chosen item comes back as WM_COMMAND to the window.
#include <cmath>

#include "framework/win32/on_hwnd.h"
#include "framework/win32/win32_desktop.h"
#include "framework/win32/win32_window.h"
#include "platform/win32_text.h"

namespace framework::win32 {
namespace {

constexpr wchar_t desktop_property[] = L"OmbelDesktopMenus";

// "Ctrl+Shift+S": how Windows menus show a shortcut after the label.
std::string accelerator_label(const std::string& text) {
  auto parsed = parse_accelerator(text);
  if (!parsed) return {};  // checked when it was set
  std::string label;
  if (parsed->control) label += "Ctrl+";
  if (parsed->shift) label += "Shift+";
  if (parsed->alt) label += "Alt+";
  if (parsed->super) label += "Win+";
  static const std::map<std::string, std::string> names = {
      {"Return", "Enter"}, {"Escape", "Esc"},   {"Delete", "Del"}, {"Insert", "Ins"},
      {"Page_Up", "PgUp"}, {"Page_Down", "PgDn"}, {"BackSpace", "Backspace"}};
  if (auto it = names.find(parsed->key); it != names.end()) {
    label += it->second;
  } else if (parsed->key.size() == 1) {
    label += static_cast<char>(std::toupper(static_cast<unsigned char>(parsed->key[0])));
  } else {
    label += parsed->key;
  }
  return label;
}

std::wstring item_text(const MenuNode& node) {
  std::string text = node.text;
  if (node.accelerator) {
    if (auto shown = accelerator_label(*node.accelerator); !shown.empty()) text += "\t" + shown;
  }
  return platform::win32::to_utf16(text).value_or(L"");
}

// Called with menu_mutex() held. Item ids count up from `next`.
HMENU build_menu(const MenuNode& menu, bool bar, UINT& next,
                 std::map<UINT, std::weak_ptr<MenuNode>>& commands) {
  HMENU made = bar ? ::CreateMenu() : ::CreatePopupMenu();
  if (!made) return nullptr;
  for (const auto& node : menu.items) {
    if (node->kind == MenuKind::predefined && node->predefined == PredefinedItem::separator) {
      ::AppendMenuW(made, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const UINT grayed = node->enabled ? 0 : MF_GRAYED;
    const std::wstring text = item_text(*node);
    if (node->kind == MenuKind::submenu) {
      HMENU sub = build_menu(*node, false, next, commands);
      if (!sub) continue;
      ::AppendMenuW(made, MF_POPUP | MF_STRING | grayed, reinterpret_cast<UINT_PTR>(sub),
                    text.c_str());
      continue;
    }
    if (next > Win32Desktop::last_command) continue;  // more items than a menu holds
    const UINT id = next++;
    const UINT checked = node->kind == MenuKind::check && node->checked ? MF_CHECKED : 0;
    ::AppendMenuW(made, MF_STRING | grayed | checked, id, text.c_str());
    commands[id] = node;
  }
  return made;
}

Status check_menu(const std::shared_ptr<MenuNode>& menu) {
  if (menu && !menu_tree::is_container(*menu)) {
    return std::unexpected(std::string("only a menu or a submenu can be shown"));
  }
  return {};
}

void edit(Win32Window& window, const wchar_t* command) {
  // A fixed script: nothing of the page or the menu goes into it.
  const std::wstring script = std::wstring(L"document.execCommand('") + command + L"')";
  window.with_webview([script](webview2::ICoreWebView2& view) {
    view.ExecuteScript(script.c_str(), nullptr);
  });
}

void run_predefined(PredefinedItem item, HWND hwnd, Win32Window& window, MainLoop* loop,
                    const std::string& text) {
  switch (item) {
    case PredefinedItem::separator:
      break;
    case PredefinedItem::copy:
      edit(window, L"copy");
      break;
    case PredefinedItem::cut:
      edit(window, L"cut");
      break;
    case PredefinedItem::paste:
      edit(window, L"paste");
      break;
    case PredefinedItem::select_all:
      edit(window, L"selectAll");
      break;
    case PredefinedItem::undo:
      edit(window, L"undo");
      break;
    case PredefinedItem::redo:
      edit(window, L"redo");
      break;
    case PredefinedItem::minimize:
      ::ShowWindow(hwnd, SW_MINIMIZE);
      break;
    case PredefinedItem::maximize:
      ::ShowWindow(hwnd, ::IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
      break;
    case PredefinedItem::fullscreen:
      (void)window.set_fullscreen(!window.is_fullscreen().value_or(false));
      break;
    case PredefinedItem::hide:
      ::ShowWindow(hwnd, SW_HIDE);
      break;
    case PredefinedItem::close_window:
      ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
      break;
    case PredefinedItem::quit:
      if (loop) loop->quit(0);
      break;
    case PredefinedItem::about: {
      const std::wstring title = platform::win32::to_utf16(text).value_or(L"");
      ::MessageBoxW(hwnd, title.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
      break;
    }
  }
}

}  // namespace

Win32Desktop::~Win32Desktop() {
  *alive_ = false;
  // Windows that outlive the desktop get their own procedure back.
  while (!menus_.empty()) {
    HWND hwnd = menus_.begin()->first;
    if (::IsWindow(hwnd)) {
      ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(menus_.begin()->second.previous));
      ::RemovePropW(hwnd, desktop_property);
    }
    menus_.erase(menus_.begin());
  }
}

LRESULT CALLBACK Win32Desktop::menu_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* desktop = static_cast<Win32Desktop*>(::GetPropW(hwnd, desktop_property));
  auto it = desktop ? desktop->menus_.find(hwnd) : decltype(desktop->menus_)::iterator{};
  if (!desktop || it == desktop->menus_.end()) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  const WNDPROC previous = it->second.previous;
  // A menu's choice: HIWORD 0 and no control.
  if (message == WM_COMMAND && HIWORD(wparam) == 0 && lparam == 0) {
    desktop->run_command(hwnd, LOWORD(wparam));
    return 0;
  }
  if (message == WM_NCDESTROY) {
    // The window destroys its own bar.
    ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    ::RemovePropW(hwnd, desktop_property);
    desktop->forget(hwnd);
  }
  return ::CallWindowProcW(previous, hwnd, message, wparam, lparam);
}

Win32Desktop::WindowMenus& Win32Desktop::menus_of(HWND hwnd, const std::shared_ptr<Window>& window) {
  auto [it, added] = menus_.try_emplace(hwnd);
  if (added) {
    it->second.previous = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    ::SetPropW(hwnd, desktop_property, this);
    ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Desktop::menu_proc));
  }
  it->second.window = window;
  return it->second;
}

void Win32Desktop::draw_bar(HWND hwnd, WindowMenus& entry) {
  HMENU old = entry.bar;
  entry.bar = nullptr;
  entry.bar_commands.clear();
  if (entry.bar_menu) {
    std::lock_guard lock(menu_mutex());
    UINT next = first_bar_command;
    entry.bar = build_menu(*entry.bar_menu, true, next, entry.bar_commands);
  }
  ::SetMenu(hwnd, entry.bar);
  if (old) ::DestroyMenu(old);
  ::DrawMenuBar(hwnd);
}

void Win32Desktop::forget(HWND hwnd) { menus_.erase(hwnd); }

void Win32Desktop::run_later(std::function<void()> work) {
  if (!loop_) return work();
  loop_->post([alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
    if (auto held = alive.lock(); held && *held) work();
  });
}

void Win32Desktop::run_command(HWND hwnd, UINT command) {
  auto it = menus_.find(hwnd);
  if (it == menus_.end()) return;
  WindowMenus& entry = it->second;
  const bool from_bar = command < first_popup_command;
  auto& commands = from_bar ? entry.bar_commands : entry.popup_commands;
  auto found = commands.find(command);
  if (found == commands.end()) return;
  auto node = found->second.lock();
  auto window = entry.window.lock();
  if (!node || !window) return;
  std::string id;
  std::string text;
  std::optional<PredefinedItem> predefined;
  {
    std::lock_guard lock(menu_mutex());
    if (!node->enabled) return;
    if (node->kind == MenuKind::check) {
      node->checked = !node->checked;
      if (from_bar && entry.bar) {
        ::CheckMenuItem(entry.bar, command,
                        MF_BYCOMMAND | (node->checked ? MF_CHECKED : MF_UNCHECKED));
      }
    }
    if (node->kind == MenuKind::predefined) predefined = node->predefined;
    id = node->id;
    text = node->text;
  }
  if (predefined) {
    (void)on_hwnd(*window, [&](HWND own, Win32Window& ours) -> Status {
      run_predefined(*predefined, own, ours, loop_, text);
      return {};
    });
    return;
  }
  (void)window->deliver_event(menu_event_name, id);
}

Status Win32Desktop::set_window_menu(Window& window, std::shared_ptr<MenuNode> menu) {
  if (auto valid = check_menu(menu); !valid) return valid;
  auto self = window.shared_from_this();
  return on_hwnd(window, [&](HWND hwnd, Win32Window&) -> Status {
    WindowMenus& entry = menus_of(hwnd, self);
    entry.bar_menu = std::move(menu);
    draw_bar(hwnd, entry);
    return {};
  });
}

std::shared_ptr<MenuNode> Win32Desktop::window_menu(Window& window) {
  auto menu = on_hwnd(window, [&](HWND hwnd, Win32Window&)
                                    -> std::expected<std::shared_ptr<MenuNode>, std::string> {
    auto it = menus_.find(hwnd);
    return it == menus_.end() ? nullptr : it->second.bar_menu;
  });
  return menu ? *menu : nullptr;
}

Status Win32Desktop::popup_menu(Window& window, std::shared_ptr<MenuNode> menu,
                                std::optional<MenuAnchor> anchor) {
  if (!menu) return std::unexpected(std::string("no menu to show"));
  if (auto valid = check_menu(menu); !valid) return valid;
  auto self = window.shared_from_this();
  return on_hwnd(window, [&](HWND hwnd, Win32Window& ours) -> Status {
    if (!::IsWindowVisible(hwnd)) return std::unexpected(std::string("the window is not shown"));
    WindowMenus& entry = menus_of(hwnd, self);
    entry.popup_commands.clear();
    HMENU popup = nullptr;
    {
      std::lock_guard lock(menu_mutex());
      UINT next = first_popup_command;
      popup = build_menu(*menu, false, next, entry.popup_commands);
    }
    if (!popup) return std::unexpected(std::string("the menu cannot be made"));
    POINT at{};
    if (anchor) {
      // Logical pixels inside the web view, which fills the client area.
      const double scale = ours.scale_factor().value_or(1.0);
      at.x = static_cast<LONG>(std::lround(anchor->x * scale));
      at.y = static_cast<LONG>(std::lround(anchor->y * scale));
      ::ClientToScreen(hwnd, &at);
    } else {
      ::GetCursorPos(&at);
    }
    // The menu runs its own loop until closed: after this call has answered.
    run_later([hwnd, popup, at] {
      if (::IsWindow(hwnd)) {
        // Without the foreground the menu would not close when clicked away from.
        ::SetForegroundWindow(hwnd);
        ::TrackPopupMenuEx(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y,
                           hwnd, nullptr);
        ::PostMessageW(hwnd, WM_NULL, 0, 0);
      }
      ::DestroyMenu(popup);
    });
    return {};
  });
}

void Win32Desktop::menus_changed() {
  run_later([this] {
    for (auto& [hwnd, entry] : menus_) {
      if (entry.bar_menu) draw_bar(hwnd, entry);
    }
  });
}

}  // namespace framework::win32
