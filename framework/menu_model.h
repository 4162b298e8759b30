// Menus and their items as the page builds them: a tree of resources that a
// backend draws as a window's menu bar or as a pop-up.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/image.h"
#include "framework/resources.h"
#include "framework/status.h"

namespace framework {

enum class MenuKind { menu, submenu, item, check, icon, predefined };

// "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> menu_kind_from_name(std::string_view name);

// Items with a fixed meaning; the backend gives each its usual action.
enum class PredefinedItem {
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  hide,
  close_window,
  quit,
  about,
};

// "Separator", "Copy", ... "CloseWindow", "Quit", "About".
std::optional<PredefinedItem> predefined_from_name(std::string_view name);
std::string_view predefined_name(PredefinedItem item);
// The label the item shows unless given one; `app_name` for "About".
std::string predefined_text(PredefinedItem item, std::string_view app_name);

// A shortcut such as "CmdOrCtrl+Shift+S".
struct Accelerator {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;  // the X key name: "s", "F5", "Return", "Page_Up"
  bool operator==(const Accelerator&) const = default;
};
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

struct MenuNode : Resource {
  MenuKind kind = MenuKind::item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;                    // check items
  std::optional<std::string> accelerator;  // checked when set
  std::shared_ptr<const Image> icon;       // icon items
  PredefinedItem predefined = PredefinedItem::separator;
  std::vector<std::shared_ptr<MenuNode>> items;  // menus and submenus
};

// Every read and change of a menu tree holds this lock: pages change menus
// while the backend draws them.
std::mutex& menu_mutex();

// Called with menu_mutex() held.
namespace menu_tree {
bool is_container(const MenuNode& node);
// True when `node` is `root` or lies anywhere below it.
bool contains(const MenuNode& root, const MenuNode& node);
// Puts `items` at `position` (the end when past it). A top-level menu cannot
// go inside another, and no menu may end up inside itself.
Status insert(MenuNode& container, std::size_t position,
              const std::vector<std::shared_ptr<MenuNode>>& items);
// The item taken out, or null when it was not a direct child.
std::shared_ptr<MenuNode> remove(MenuNode& container, const MenuNode& item);
std::shared_ptr<MenuNode> remove_at(MenuNode& container, std::size_t position);
// The first item with `id` below `root`, depth first.
std::shared_ptr<MenuNode> find(const MenuNode& root, std::string_view id);
}  // namespace menu_tree

// A new node with a fresh id unless one is given.
std::shared_ptr<MenuNode> make_menu_node(MenuKind kind, std::optional<std::string> id = {});

// The menu a desktop program usually has: File, Edit, View, Window, Help.
std::shared_ptr<MenuNode> make_default_menu(std::string_view app_name);

}  // namespace framework
