// The desktop of the GTK backend. Every method runs its GTK work on the GTK
// thread through the app's funnel.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>

#include "framework/desktop.h"
#include "framework/gtk/backend.h"
#include "framework/gtk/main_thread.h"
#include "framework/menu_model.h"

namespace framework::gtk {

class GtkEngine;
class GtkEngineWindow;

constexpr std::string_view foreign_window_text = "the window does not belong to this desktop";

// Runs `work` on the GTK thread with the window's GTK parts (the toplevel, the web view, or
// both), or answers the closed-window text once they are gone.
template <class F>
auto on_gtk(const Webview& window, F work);

class GtkDesktop : public Desktop {
 public:
  GtkDesktop(std::shared_ptr<MainThread> main, std::weak_ptr<GtkEngine> engine);
  ~GtkDesktop() override;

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

 private:
  // A window's menu bar, above its web view.
  struct MenuBar {
    std::weak_ptr<Window> window;
    GtkWidget* box = nullptr;  // owned by the window
    GtkWidget* bar = nullptr;  // owned by the box
    GtkAccelGroup* accel = nullptr;
    std::shared_ptr<MenuNode> menu;
  };

  template <class F>
  auto on_main(F work) {
    using R = std::invoke_result_t<F&>;
    auto result = main_->call(std::move(work));
    if (!result) return R(std::unexpect, result.error());
    return std::move(*result);
  }
  // GTK thread: (re)draws the bar from the menu.
  void draw_menu_bar(MenuBar& entry);
  void draw_menu_bar(MenuBar& entry, const std::shared_ptr<Window>& window, GtkWindow* gtk,
                     WebKitWebView* view);
  void forget_closed_windows();

  std::shared_ptr<MainThread> main_;
  std::weak_ptr<GtkEngine> engine_;
  // GTK thread only.
  std::map<const Window*, MenuBar> menu_bars_;
};

// GTK thread: the menu items of `menu` appended to `shell`, each wired to its
// action in `window`; accelerators go to `accel` when given.
void fill_menu_shell(GtkMenuShell* shell, const MenuNode& menu,
                     const std::shared_ptr<Window>& window, std::weak_ptr<GtkEngine> engine,
                     GtkAccelGroup* accel);

template <class F>
auto on_gtk(const Webview& window, F work) {
  return window.on_open([&](EngineWindow& engine_window) {
    auto* gtk = dynamic_cast<GtkEngineWindow*>(&engine_window);
    GtkWindow* toplevel = gtk ? gtk->gtk_window() : nullptr;
    WebKitWebView* view = gtk ? gtk->web_view() : nullptr;
    const auto refused = [&]<class R>(std::type_identity<R>) {
      return R(std::unexpect, std::string(gtk ? window_closed_text : foreign_window_text));
    };
    if constexpr (std::is_invocable_v<F&, GtkWindow*, WebKitWebView*>) {
      using R = std::invoke_result_t<F&, GtkWindow*, WebKitWebView*>;
      if (!toplevel || !view) return refused(std::type_identity<R>{});
      return work(toplevel, view);
    } else if constexpr (std::is_invocable_v<F&, GtkWindow*>) {
      using R = std::invoke_result_t<F&, GtkWindow*>;
      if (!toplevel) return refused(std::type_identity<R>{});
      return work(toplevel);
    } else {
      using R = std::invoke_result_t<F&, WebKitWebView*>;
      if (!view) return refused(std::type_identity<R>{});
      return work(view);
    }
  });
}

}  // namespace framework::gtk
