// Menus of the GTK backend: a window's menu bar and pop-up menus, drawn from
// the page's menu tree, each item wired to what it stands for.
#include <cmath>

#include "framework/gtk/backend.h"
#include "framework/gtk/gtk_desktop.h"

namespace framework::gtk {
namespace {

// What a drawn item needs when it is chosen; freed with its widget's signal.
struct ItemAction {
  std::weak_ptr<MenuNode> node;
  std::weak_ptr<Window> window;
  std::weak_ptr<GtkEngine> engine;
};

void free_action(gpointer data, GClosure*) {
  std::unique_ptr<ItemAction> owned(static_cast<ItemAction*>(data));
}

void run_predefined(PredefinedItem item, GtkWindow* gtk, WebKitWebView* view, GtkEngine& engine) {
  const auto edit = [&](const char* command) {
    webkit_web_view_execute_editing_command(view, command);
  };
  switch (item) {
    case PredefinedItem::separator:
      break;
    case PredefinedItem::copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case PredefinedItem::cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case PredefinedItem::paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case PredefinedItem::select_all:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case PredefinedItem::undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case PredefinedItem::redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case PredefinedItem::minimize:
      gtk_window_iconify(gtk);
      break;
    case PredefinedItem::maximize:
      if (gtk_window_is_maximized(gtk)) {
        gtk_window_unmaximize(gtk);
      } else {
        gtk_window_maximize(gtk);
      }
      break;
    case PredefinedItem::fullscreen: {
      GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(gtk));
      if (native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN)) {
        gtk_window_unfullscreen(gtk);
      } else {
        gtk_window_fullscreen(gtk);
      }
      break;
    }
    case PredefinedItem::hide:
      gtk_widget_hide(GTK_WIDGET(gtk));
      break;
    case PredefinedItem::close_window:
      gtk_window_close(gtk);
      break;
    case PredefinedItem::quit:
      engine.quit(0);
      break;
    case PredefinedItem::about:
      gtk_show_about_dialog(gtk, "program-name", engine.info().name.c_str(), "version",
                            engine.info().version.c_str(), nullptr);
      break;
  }
}

void on_item_activate(GtkMenuItem* widget, gpointer data) {
  const auto* action = static_cast<const ItemAction*>(data);
  auto node = action->node.lock();
  auto window = action->window.lock();
  auto engine = action->engine.lock();
  if (!node || !window || !engine) return;
  std::string id;
  std::optional<PredefinedItem> predefined;
  {
    std::lock_guard lock(menu_mutex());
    if (node->kind == MenuKind::check && GTK_IS_CHECK_MENU_ITEM(widget)) {
      node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != FALSE;
    }
    if (node->kind == MenuKind::predefined) predefined = node->predefined;
    id = node->id;
  }
  if (predefined) {
    static_cast<void>(on_gtk(*window, [&](GtkWindow* gtk, WebKitWebView* view) -> Status {
      run_predefined(*predefined, gtk, view, *engine);
      return {};
    }));
    return;
  }
  window->deliver_event(menu_event_name, id);
}

GtkWidget* label_item(const MenuNode& node) {
  if (node.kind == MenuKind::check) {
    GtkWidget* item = gtk_check_menu_item_new_with_label(node.text.c_str());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
    return item;
  }
  if (node.kind == MenuKind::icon && node.icon) {
    GtkWidget* item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    const Image& icon = *node.icon;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    auto pixbuf = GRef<GdkPixbuf>::take(
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    g_bytes_unref(bytes);
    auto scaled =
        GRef<GdkPixbuf>::take(gdk_pixbuf_scale_simple(pixbuf.get(), 16, 16, GDK_INTERP_BILINEAR));
    gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(scaled.get()));
    GtkWidget* label = gtk_accel_label_new(node.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    return item;
  }
  return gtk_menu_item_new_with_label(node.text.c_str());
}

void add_accelerator(GtkWidget* item, const MenuNode& node, GtkAccelGroup* accel) {
  if (!accel || !node.accelerator) return;
  auto parsed = parse_accelerator(*node.accelerator);
  if (!parsed) return;  // checked when it was set
  const guint key = gdk_keyval_from_name(parsed->key.c_str());
  if (key == GDK_KEY_VoidSymbol) return;
  int modifiers = 0;
  if (parsed->control) modifiers |= GDK_CONTROL_MASK;
  if (parsed->shift) modifiers |= GDK_SHIFT_MASK;
  if (parsed->alt) modifiers |= GDK_MOD1_MASK;
  if (parsed->super) modifiers |= GDK_SUPER_MASK;
  gtk_widget_add_accelerator(item, "activate", accel, key, static_cast<GdkModifierType>(modifiers),
                             GTK_ACCEL_VISIBLE);
}

Status check_menu(const std::shared_ptr<MenuNode>& menu) {
  if (menu && !menu_tree::is_container(*menu)) {
    return std::unexpected(std::string("only a menu or a submenu can be shown"));
  }
  return {};
}

}  // namespace

void fill_menu_shell(GtkMenuShell* shell, const MenuNode& menu,
                     const std::shared_ptr<Window>& window, std::weak_ptr<GtkEngine> engine,
                     GtkAccelGroup* accel) {
  for (const auto& node : menu.items) {
    GtkWidget* item = nullptr;
    if (node->kind == MenuKind::predefined && node->predefined == PredefinedItem::separator) {
      gtk_menu_shell_append(shell, gtk_separator_menu_item_new());
      continue;
    }
    item = label_item(*node);
    gtk_widget_set_sensitive(item, node->enabled);
    if (node->kind == MenuKind::submenu) {
      GtkWidget* submenu = gtk_menu_new();
      if (accel) gtk_menu_set_accel_group(GTK_MENU(submenu), accel);
      fill_menu_shell(GTK_MENU_SHELL(submenu), *node, window, engine, accel);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    } else {
      add_accelerator(item, *node, accel);
      auto action = std::make_unique<ItemAction>(ItemAction{node, window, engine});
      g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate), action.release(),
                            free_action, GConnectFlags{});
    }
    gtk_menu_shell_append(shell, item);
  }
}

void GtkDesktop::draw_menu_bar(MenuBar& entry) {
  auto window = entry.window.lock();
  if (!window) return;
  static_cast<void>(on_gtk(*window, [&](GtkWindow* gtk, WebKitWebView* view) -> Status {
    draw_menu_bar(entry, window, gtk, view);
    return {};
  }));
}

void GtkDesktop::draw_menu_bar(MenuBar& entry, const std::shared_ptr<Window>& window,
                               GtkWindow* gtk, WebKitWebView* view) {
  if (!entry.box) {
    // The web view fills the window; a bar needs a box above it.
    entry.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* web = GTK_WIDGET(view);
    g_object_ref(web);
    gtk_container_remove(GTK_CONTAINER(gtk), web);
    gtk_box_pack_end(GTK_BOX(entry.box), web, TRUE, TRUE, 0);
    g_object_unref(web);
    gtk_container_add(GTK_CONTAINER(gtk), entry.box);
    gtk_widget_show(entry.box);
    entry.accel = gtk_accel_group_new();
    gtk_window_add_accel_group(gtk, entry.accel);
  }
  if (entry.bar) {
    gtk_widget_destroy(entry.bar);
    entry.bar = nullptr;
  }
  if (!entry.menu) return;
  entry.bar = gtk_menu_bar_new();
  {
    std::lock_guard lock(menu_mutex());
    fill_menu_shell(GTK_MENU_SHELL(entry.bar), *entry.menu, window, engine_, entry.accel);
  }
  gtk_box_pack_start(GTK_BOX(entry.box), entry.bar, FALSE, FALSE, 0);
  gtk_widget_show_all(entry.bar);
}

void GtkDesktop::forget_closed_windows() {
  std::erase_if(menu_bars_, [](auto& item) {
    auto window = item.second.window.lock();
    if (window && !window->closed()) return false;
    if (item.second.accel) g_object_unref(item.second.accel);
    return true;
  });
}

Status GtkDesktop::set_window_menu(Window& window, std::shared_ptr<MenuNode> menu) {
  if (auto valid = check_menu(menu); !valid) return valid;
  auto self = window.shared_from_this();
  return on_gtk(window, [this, &self, menu = std::move(menu)](GtkWindow*) mutable -> Status {
    forget_closed_windows();
    auto& entry = menu_bars_[self.get()];
    entry.window = self;
    entry.menu = std::move(menu);
    draw_menu_bar(entry);
    return {};
  });
}

std::shared_ptr<MenuNode> GtkDesktop::window_menu(Window& window) {
  const Window* self = &window;
  auto menu = main_->call([this, self]() -> std::shared_ptr<MenuNode> {
    auto it = menu_bars_.find(self);
    // An entry of a window gone since may sit under the same address.
    if (it == menu_bars_.end() || it->second.window.lock().get() != self) return nullptr;
    return it->second.menu;
  });
  return menu ? *menu : nullptr;
}

Status GtkDesktop::popup_menu(Window& window, std::shared_ptr<MenuNode> menu,
                              std::optional<MenuAnchor> anchor) {
  if (!menu) return std::unexpected(std::string("no menu to show"));
  if (auto valid = check_menu(menu); !valid) return valid;
  auto self = window.shared_from_this();
  return on_gtk(
      window, [this, &self, menu = std::move(menu), anchor](GtkWindow*, WebKitWebView* view) -> Status {
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(view));
        if (!native) return std::unexpected(std::string("the window is not shown"));
        GtkWidget* popup = gtk_menu_new();
        {
          std::lock_guard lock(menu_mutex());
          fill_menu_shell(GTK_MENU_SHELL(popup), *menu, self, engine_, nullptr);
        }
        gtk_widget_show_all(popup);
        // Held by the window until the menu closes, then let go.
        gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(view), nullptr);
        // Destroyed once closed, after the chosen item ran; the reference keeps
        // it safe should the window go first.
        g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                           g_idle_add_full(
                               G_PRIORITY_DEFAULT_IDLE,
                               [](gpointer widget) -> gboolean {
                                 gtk_widget_destroy(GTK_WIDGET(widget));
                                 return G_SOURCE_REMOVE;
                               },
                               g_object_ref(shell), g_object_unref);
                         }),
                         nullptr);
        GdkRectangle at{0, 0, 1, 1};
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(native));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (anchor) {
          at.x = static_cast<int>(std::lround(anchor->x));
          at.y = static_cast<int>(std::lround(anchor->y));
          // The anchor is inside the web view; without a window of its own the
          // view's place in its parent's window counts.
          if (!gtk_widget_get_has_window(GTK_WIDGET(view))) {
            GtkAllocation place;
            gtk_widget_get_allocation(GTK_WIDGET(view), &place);
            at.x += place.x;
            at.y += place.y;
          }
        } else if (pointer) {
          gdk_window_get_device_position(native, pointer, &at.x, &at.y, nullptr);
        }
        // A page call comes with no input event; GTK wants one to grab the
        // pointer for the menu, so it gets a click of our own.
        GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
        trigger->button.window = GDK_WINDOW(g_object_ref(native));
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.button = GDK_BUTTON_SECONDARY;
        if (pointer) gdk_event_set_device(trigger, pointer);
        gtk_menu_popup_at_rect(GTK_MENU(popup), native, &at, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, trigger);
        gdk_event_free(trigger);
        return {};
      });
}

void GtkDesktop::menus_changed() {
  main_->post([this, engine = engine_] {
    if (engine.expired()) return;  // the desktop goes with the engine
    forget_closed_windows();
    for (auto& [window, entry] : menu_bars_) draw_menu_bar(entry);
  });
}

}  // namespace framework::gtk
