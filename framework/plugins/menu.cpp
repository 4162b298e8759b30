// The menu group: menus and their items held as resources, shown as a
// window's menu bar or as a pop-up. A chosen item is told to its window's
// page as the event "menu-event" with the item's id.
#include <limits>

#include "framework/menu_model.h"
#include "framework/plugins/groups.h"
#include "framework/plugins/plugin_args.h"

namespace framework {
namespace {

using NodePtr = std::shared_ptr<MenuNode>;

std::string not_a_menu_text(ResourceId rid) {
  return "resource id " + std::to_string(rid) + " is not a menu or menu item";
}

// The way from a rid to a node. An unknown rid and a rid of another kind, such as an image, get
// different texts. The returned pointer shares ownership, so the node outlives a removal from the
// table during the call.
Arg<NodePtr> node_by_id(const Invoke& invoke, ResourceId rid) {
  auto held = invoke.app->resources().get(rid);
  if (!held) return std::unexpected(resource_not_found_text(rid));
  if (auto node = std::dynamic_pointer_cast<MenuNode>(held)) return node;
  return std::unexpected(not_a_menu_text(rid));
}

// `key` lets one call name two nodes, as `remove` does with "rid" and "item".
Arg<NodePtr> node_arg(const Invoke& invoke, const ArgReader& args, std::string_view key = "rid") {
  auto rid = plugin_args::required_rid(args, invoke.command, key);
  if (!rid) return std::unexpected(rid.error());
  return node_by_id(invoke, *rid);
}

// [rid, kind] of a node, adding it to the table when the page never held it
// (the items of the default menu).
nlohmann::json handle_of(const Invoke& invoke, const NodePtr& node, MenuKind kind) {
  // `kind` is passed in because callers read it under the menu lock and call this after releasing
  // it. A node already in the table keeps its rid, so asking twice gives the same handle.
  return nlohmann::json::array({invoke.app->resources().id_or_add(node), menu_kind_name(kind)});
}

// A list of item rids, or one rid.
Arg<std::vector<NodePtr>> items_arg(const Invoke& invoke, const ArgReader& args,
                                    std::string_view key) {
  auto value = args.required_value(key);
  if (!value) return std::unexpected(value.error());
  // A single value is wrapped into a list of one, so 7 and [7] take the same path through the
  // loop.
  const nlohmann::json list = value->is_array() ? *value : nlohmann::json::array({*value});
  std::vector<NodePtr> nodes;
  for (const auto& item : list) {
    // JSON integers may be stored signed or unsigned; both are accepted unless negative. So 3
    // passes, while -1, 1.5 and "3" are refused.
    if (!item.is_number_unsigned() &&
        !(item.is_number_integer() && item.get<std::int64_t>() >= 0)) {
      return std::unexpected(args.invalid_args_text(key, arg_text::invalid_type(item, "u32")));
    }
    const auto rid = item.get<std::uint64_t>();
    // Must come before the cast below: a larger number would be cut to fit and could name some
    // other resource.
    if (rid > std::numeric_limits<ResourceId>::max()) {
      return std::unexpected(args.invalid_args_text(key, arg_text::invalid_type(item, "u32")));
    }
    auto node = node_by_id(invoke, static_cast<ResourceId>(rid));
    // One bad rid fails the whole list, so the caller never inserts only part of it.
    if (!node) return std::unexpected(node.error());
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

// Options of `new`, read as the page wrote them.
struct NewOptions {
  // An empty field means that the page did not give it; `new_node` chooses the default.
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<std::string> accelerator;
  std::optional<std::string> item;  // a predefined item's name
  // Kept as a rid, since only an icon item looks it up, whereas `items` below already holds the
  // nodes.
  std::optional<ResourceId> icon;
  std::vector<NodePtr> items;
};

Arg<NewOptions> read_options(const Invoke& invoke, const ArgReader& args) {
  auto value = args.optional_value("options");
  if (!value) return std::unexpected(value.error());
  NewOptions options;
  // No options at all, or null, is the same as an empty map.
  if (!*value || (*value)->is_null()) return options;
  const nlohmann::json& object = **value;
  // Builds the error for a field of the wrong type; `found` can be the field's value or, for
  // `items`, the single element that is wrong.
  const auto wrong = [&](std::string_view field, const nlohmann::json& found,
                         std::string_view expected) {
    return std::unexpected(args.invalid_args_text(
        "options",
        "field `" + std::string(field) + "`: " + arg_text::invalid_type(found, expected)));
  };
  if (!object.is_object()) {
    return std::unexpected(
        args.invalid_args_text("options", arg_text::invalid_type(object, "a map")));
  }
  for (const auto& [field, v] : object.items()) {
    // A null field counts as not given. This comes before the names are compared, so even an
    // unknown field passes when its value is null.
    if (v.is_null()) continue;
    if (field == "id" || field == "text" || field == "accelerator" || field == "item") {
      if (!v.is_string()) return wrong(field, v, "a string");
      // Refers to the member itself, so the assignment below writes into `options`. The last arm
      // takes "accelerator", the only name left from the test above; a new text field needs its
      // own arm.
      auto& slot = field == "id"     ? options.id
                   : field == "text" ? options.text
                   : field == "item" ? options.item
                                     : options.accelerator;
      slot = v.get<std::string>();
    } else if (field == "enabled" || field == "checked") {
      if (!v.is_boolean()) return wrong(field, v, "a boolean");
      (field == "enabled" ? options.enabled : options.checked) = v.get<bool>();
    } else if (field == "icon") {
      // The type is tested first because reading a number out of a text would throw. Negative
      // values and values above the range of ResourceId are refused before the conversion.
      if (!v.is_number_integer() || v.get<std::int64_t>() < 0 ||
          v.get<std::uint64_t>() > std::numeric_limits<ResourceId>::max()) {
        return wrong(field, v, "u32");
      }
      options.icon = v.get<ResourceId>();
    } else if (field == "items") {
      if (!v.is_array()) return wrong(field, v, "a sequence");
      for (const auto& item : v) {
        if (!item.is_number_integer() || item.get<std::int64_t>() < 0 ||
            item.get<std::uint64_t>() > std::numeric_limits<ResourceId>::max()) {
          return wrong(field, item, "u32");
        }
        // Looked up at once, so a rid that is unknown or no menu node fails the call before any
        // node is made.
        auto node = node_by_id(invoke, item.get<ResourceId>());
        if (!node) return std::unexpected(node.error());
        options.items.push_back(std::move(*node));
      }
    } else {
      // Unknown names are refused, so a misspelt "enable" is reported instead of being dropped. A
      // new field needs a branch above and its name in this text.
      return std::unexpected(args.invalid_args_text(
          "options", "unknown field `" + field +
                         "`, expected one of `id`, `text`, `enabled`, `checked`, `accelerator`, "
                         "`item`, `icon`, `items`"));
    }
  }
  return options;
}

// Every check comes before the node enters the resource table, so a rejected call leaves no rid
// behind and the unfinished node is freed with its last pointer.
void new_node(Invoke invoke) {
  ArgReader args(invoke);
  auto kind_text = args.required_string("kind");
  if (!kind_text) return void(invoke.reject(kind_text.error()));
  auto kind = menu_kind_from_name(*kind_text);
  if (!kind) {
    return void(invoke.reject(args.invalid_args_text(
        "kind", "unknown variant `" + *kind_text +
                    "`, expected one of `Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, "
                    "`Predefined`")));
  }
  auto options = read_options(invoke, args);
  if (!options) return void(invoke.reject(options.error()));
  if (options->accelerator) {
    // Parsed only to refuse a bad text early, whatever the kind; the node stores the text as the
    // page wrote it.
    if (auto parsed = parse_accelerator(*options->accelerator); !parsed) {
      return void(invoke.reject(parsed.error()));
    }
  }
  auto node = make_menu_node(*kind, options->id);
  if (*kind == MenuKind::predefined) {
    auto item = predefined_from_name(options->item.value_or(""));
    if (!item) {
      return void(
          invoke.reject("a predefined item needs `item`: one of Separator, Copy, Cut, "
                        "Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen, "
                        "Hide, CloseWindow, Quit, About"));
    }
    node->predefined = *item;
    // A default that the `text` option replaces further down, so the order matters: a Quit item
    // with the text "Leave" shows "Leave".
    node->text = predefined_text(*item, invoke.app->info().name);
  }
  // On any other kind an `icon` option is ignored without an error, and its rid is not looked up.
  if (*kind == MenuKind::icon && options->icon) {
    auto icon = invoke.app->resources().get_as<Image>(*options->icon);
    if (!icon) return void(invoke.reject(image_not_found_text(*options->icon)));
    node->icon = icon;
  }
  if (options->text) node->text = *options->text;
  // An item starts enabled and unchecked unless the page says otherwise.
  node->enabled = options->enabled.value_or(true);
  node->checked = options->checked.value_or(false);
  node->accelerator = options->accelerator;
  if (!options->items.empty()) {
    // The new node is not in the table yet, so its fields were set without the lock. The children
    // can already be reached through their rids, so joining them to it needs the lock.
    std::lock_guard lock(menu_mutex());
    if (auto put = menu_tree::insert(*node, 0, options->items); !put) {
      return void(invoke.reject(put.error()));
    }
  }
  // Read back from the node, not from the options, so the page also learns the id when it gave
  // none.
  const std::string id = node->id;
  const ResourceId rid = invoke.app->resources().add(node);
  invoke.resolve(nlohmann::json::array({rid, id}));
}

// Only the menu itself gets a rid here. Its items get theirs when `items`, `get` or `remove_at`
// hands them out through `handle_of`.
void create_default(Invoke invoke) {
  auto menu = make_default_menu(invoke.app->info().name);
  const std::string id = menu->id;
  const ResourceId rid = invoke.app->resources().add(menu);
  invoke.resolve(nlohmann::json::array({rid, id}));
}

// `fixed_position` picks the command: 0 is the front, the largest size_t stands for the end, and
// an empty one means that the page must send "position".
void put_items(const Invoke& invoke, std::optional<std::size_t> fixed_position) {
  ArgReader args(invoke);
  auto container = node_arg(invoke, args);
  if (!container) return void(invoke.reject(container.error()));
  auto items = items_arg(invoke, args, "items");
  if (!items) return void(invoke.reject(items.error()));
  std::size_t position = fixed_position.value_or(0);
  if (!fixed_position) {
    auto at = plugin_args::required_u64(args, invoke.command, "position");
    if (!at) return void(invoke.reject(at.error()));
    position = static_cast<std::size_t>(*at);
  }
  {
    std::lock_guard lock(menu_mutex());
    // The end is looked up under the same lock as the insertion, so no other change can come
    // between the two. An empty `fixed_position` never equals the marker, so `insert` keeps the
    // page's number.
    if (fixed_position == std::numeric_limits<std::size_t>::max()) {
      position = (*container)->items.size();
    }
    if (auto put = menu_tree::insert(**container, position, *items); !put) {
      return void(invoke.reject(put.error()));
    }
  }
  // Reached only after a successful insertion and after the lock is released, so the desktop is
  // not called with the lock held.
  invoke.app->desktop().menus_changed();
  invoke.resolve(nullptr);
}

void append(Invoke invoke) { put_items(invoke, std::numeric_limits<std::size_t>::max()); }
void prepend(Invoke invoke) { put_items(invoke, 0); }
void insert(Invoke invoke) { put_items(invoke, std::nullopt); }

// Takes the item out of the menu but leaves the resource table alone, so the page can put the same
// rid into another menu.
void remove(Invoke invoke) {
  ArgReader args(invoke);
  auto container = node_arg(invoke, args);
  if (!container) return void(invoke.reject(container.error()));
  auto item = node_arg(invoke, args, "item");
  if (!item) return void(invoke.reject(item.error()));
  {
    std::lock_guard lock(menu_mutex());
    if (!menu_tree::remove(**container, **item)) {
      return void(invoke.reject(std::string("the item is not in this menu")));
    }
  }
  invoke.app->desktop().menus_changed();
  invoke.resolve(nullptr);
}

void remove_at(Invoke invoke) {
  ArgReader args(invoke);
  auto container = node_arg(invoke, args);
  if (!container) return void(invoke.reject(container.error()));
  auto position = plugin_args::required_u64(args, invoke.command, "position");
  if (!position) return void(invoke.reject(position.error()));
  NodePtr taken;
  // Copied under the lock, because the handle is made after the lock is gone.
  MenuKind kind{};
  {
    std::lock_guard lock(menu_mutex());
    taken = menu_tree::remove_at(**container, static_cast<std::size_t>(*position));
    if (taken) kind = taken->kind;
  }
  // Nothing was taken: the answer is null, not an error, and the desktop is not told of a change.
  if (!taken) return void(invoke.resolve(nullptr));
  invoke.app->desktop().menus_changed();
  invoke.resolve(handle_of(invoke, taken, kind));
}

void items(Invoke invoke) {
  ArgReader args(invoke);
  auto container = node_arg(invoke, args);
  if (!container) return void(invoke.reject(container.error()));
  // A copy of the child list, so the handles can be made without the lock. The shared pointers
  // keep each child alive even if another call removes it meanwhile.
  std::vector<std::pair<NodePtr, MenuKind>> children;
  {
    std::lock_guard lock(menu_mutex());
    // Refused with an error, so a page can tell an item that holds nothing by its kind from an
    // empty menu, which answers [].
    if (!menu_tree::is_container(**container)) {
      return void(invoke.reject(std::string("only a menu or a submenu holds items")));
    }
    for (const auto& child : (*container)->items) children.emplace_back(child, child->kind);
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [child, kind] : children) list.push_back(handle_of(invoke, child, kind));
  invoke.resolve(std::move(list));
}

void get(Invoke invoke) {
  ArgReader args(invoke);
  auto container = node_arg(invoke, args);
  if (!container) return void(invoke.reject(container.error()));
  auto id = args.required_string("id");
  if (!id) return void(invoke.reject(id.error()));
  NodePtr found;
  MenuKind kind{};
  {
    std::lock_guard lock(menu_mutex());
    found = menu_tree::find(**container, *id);
    if (found) kind = found->kind;
  }
  // An id that is not found answers null, so a page can probe for an item without handling an
  // error.
  invoke.resolve(found ? handle_of(invoke, found, kind) : nlohmann::json(nullptr));
}

// Without a "window" argument the call's own window is used. A label that names no window is an
// error and does not fall back to it.
Arg<WindowHandle> window_arg(const Invoke& invoke, const ArgReader& args) {
  auto label = args.optional_string("window");
  if (!label) return std::unexpected(label.error());
  if (!*label) return args.window();
  if (auto window = invoke.app->get_window(**label)) return window;
  return std::unexpected(plugin_args::window_not_found_text(**label));
}

void set_as_window_menu(Invoke invoke) {
  ArgReader args(invoke);
  auto menu = node_arg(invoke, args);
  if (!menu) return void(invoke.reject(menu.error()));
  auto window = window_arg(invoke, args);
  if (!window) return void(invoke.reject(window.error()));
  // The node is passed on whatever its kind; a refusal by the desktop becomes the rejection.
  auto shown = invoke.app->desktop().set_window_menu(**window, *menu);
  if (!shown) return void(invoke.reject(shown.error()));
  invoke.resolve(nullptr);
}

void popup(Invoke invoke) {
  ArgReader args(invoke);
  auto menu = node_arg(invoke, args);
  if (!menu) return void(invoke.reject(menu.error()));
  auto window = window_arg(invoke, args);
  if (!window) return void(invoke.reject(window.error()));
  auto at = args.optional_value("at");
  if (!at) return void(invoke.reject(at.error()));
  // Stays empty when "at" is absent or null, and the desktop is then given no position.
  std::optional<MenuAnchor> anchor;
  if (*at && !(*at)->is_null()) {
    const auto& point = **at;
    // The order matters: `contains` must succeed before `[]` is used, since reading a missing key
    // of a constant JSON object is undefined. Whole numbers pass too: {"x": 10, "y": 20.5} becomes
    // 10.0 and 20.5.
    if (!point.is_object() || !point.contains("x") || !point.contains("y") ||
        !point["x"].is_number() || !point["y"].is_number()) {
      return void(invoke.reject(args.invalid_args_text(
          "at", "expected a map with numbers `x` and `y` (logical pixels)")));
    }
    anchor = MenuAnchor{point["x"].get<double>(), point["y"].get<double>()};
  }
  auto shown = invoke.app->desktop().popup_menu(**window, *menu, anchor);
  if (!shown) return void(invoke.reject(shown.error()));
  invoke.resolve(nullptr);
}

// Reads or changes one property of an item under the menu lock. `check`
// says whether this kind of node has the property.
template <class Body>
void with_node(const Invoke& invoke, const ArgReader& args, bool (*check)(MenuKind),
               std::string_view missing, Body body) {
  auto node = node_arg(invoke, args);
  if (!node) return void(invoke.reject(node.error()));
  // Held until the end of the function, so `body` runs under the lock and should stay short.
  std::lock_guard lock(menu_mutex());
  // The rejection is the only sign of failure, as nothing is returned: `body` has not run, and the
  // setters find out through `answered()`.
  if (!check((*node)->kind)) return void(invoke.reject(std::string(missing)));
  body(**node);
}

// Also guards the enabled state, which is why `no_text` speaks of text or state. A submenu has
// both; only a top menu does not.
bool has_text(MenuKind kind) { return kind != MenuKind::menu; }
bool is_check(MenuKind kind) { return kind == MenuKind::check; }
bool is_icon(MenuKind kind) { return kind == MenuKind::icon; }
// Predefined items count as well; only the two containers are left out.
bool activates(MenuKind kind) { return kind != MenuKind::menu && kind != MenuKind::submenu; }
constexpr std::string_view no_text = "a menu has no text or state; its items do";
constexpr std::string_view not_check = "only a check item has a checked state";
constexpr std::string_view not_icon = "only an icon item has an icon";
constexpr std::string_view no_accelerator = "only an item that can be chosen has an accelerator";

void text(Invoke invoke) {
  ArgReader args(invoke);
  // A getter answers inside the body, so the value is read and sent under the lock.
  with_node(invoke, args, has_text, no_text, [&](MenuNode& node) { invoke.resolve(node.text); });
}

void set_text(Invoke invoke) {
  ArgReader args(invoke);
  auto value = args.required_string("text");
  if (!value) return void(invoke.reject(value.error()));
  with_node(invoke, args, has_text, no_text, [&](MenuNode& node) { node.text = *value; });
  // The body does not answer, so a call answered by now was rejected by `with_node`. Without this
  // test it would be answered twice and the desktop told of a change that never happened.
  if (invoke.responder.answered()) return;
  invoke.app->desktop().menus_changed();
  invoke.resolve(nullptr);
}

void is_enabled(Invoke invoke) {
  ArgReader args(invoke);
  with_node(invoke, args, has_text, no_text, [&](MenuNode& node) { invoke.resolve(node.enabled); });
}

void set_enabled(Invoke invoke) {
  ArgReader args(invoke);
  auto value = plugin_args::required_bool(args, invoke.command, "enabled");
  if (!value) return void(invoke.reject(value.error()));
  // The same pattern as `set_text`: change under the lock, stop if rejected, then tell the desktop
  // and answer.
  with_node(invoke, args, has_text, no_text, [&](MenuNode& node) { node.enabled = *value; });
  if (invoke.responder.answered()) return;
  invoke.app->desktop().menus_changed();
  invoke.resolve(nullptr);
}

void is_checked(Invoke invoke) {
  ArgReader args(invoke);
  with_node(invoke, args, is_check, not_check,
            [&](MenuNode& node) { invoke.resolve(node.checked); });
}

void set_checked(Invoke invoke) {
  ArgReader args(invoke);
  auto value = plugin_args::required_bool(args, invoke.command, "checked");
  if (!value) return void(invoke.reject(value.error()));
  // Sets only this item; no other check item in the menu is touched.
  with_node(invoke, args, is_check, not_check, [&](MenuNode& node) { node.checked = *value; });
  if (invoke.responder.answered()) return;
  invoke.app->desktop().menus_changed();
  invoke.resolve(nullptr);
}

void set_accelerator(Invoke invoke) {
  ArgReader args(invoke);
  auto value = args.optional_string("accelerator");
  if (!value) return void(invoke.reject(value.error()));
  // An absent accelerator skips the parsing, and the empty optional stored below then removes the
  // one the item had.
  if (*value) {
    if (auto parsed = parse_accelerator(**value); !parsed)
      return void(invoke.reject(parsed.error()));
  }
  with_node(invoke, args, activates, no_accelerator,
            [&](MenuNode& node) { node.accelerator = *value; });
  if (invoke.responder.answered()) return;
  invoke.app->desktop().menus_changed();
  invoke.resolve(nullptr);
}

void set_icon(Invoke invoke) {
  ArgReader args(invoke);
  auto icon_rid = args.optional_u64("icon");
  if (!icon_rid) return void(invoke.reject(icon_rid.error()));
  // Stays null when no icon is given, and storing null takes the icon off the item.
  std::shared_ptr<Image> icon;
  if (*icon_rid) {
    // Tested before the cast, which would otherwise cut the number down to another resource's rid.
    if (**icon_rid > std::numeric_limits<ResourceId>::max()) {
      return void(invoke.reject(args.invalid_args_text(
          "icon", "invalid value: integer `" + std::to_string(**icon_rid) + "`, expected u32")));
    }
    const auto rid = static_cast<ResourceId>(**icon_rid);
    // Looked up before the item is, so a bad icon is reported first and leaves the item as it was.
    icon = invoke.app->resources().get_as<Image>(rid);
    if (!icon) return void(invoke.reject(image_not_found_text(rid)));
  }
  with_node(invoke, args, is_icon, not_icon, [&](MenuNode& node) { node.icon = icon; });
  if (invoke.responder.answered()) return;
  invoke.app->desktop().menus_changed();
  invoke.resolve(nullptr);
}

// Answers the three "set_as_..." commands for the application, help and windows menus in the table
// below.
void macos_only(Invoke invoke) { invoke.reject(macos_only_text(invoke.command)); }

}  // namespace

// The names are what the page calls and the functions are local to this file. "new" maps to
// `new_node` because C++ reserves the word.
CommandGroup menu_command_group() {
  return CommandGroup{
      .name = "menu",
      .commands =
          {
              {"new", new_node},
              {"create_default", create_default},
              {"append", append},
              {"prepend", prepend},
              {"insert", insert},
              {"remove", remove},
              {"remove_at", remove_at},
              {"items", items},
              {"get", get},
              {"popup", popup},
              {"set_as_window_menu", set_as_window_menu},
              {"set_as_app_menu", macos_only},
              {"set_as_help_menu_for_nsapp", macos_only},
              {"set_as_windows_menu_for_nsapp", macos_only},
              {"text", text},
              {"set_text", set_text},
              {"is_enabled", is_enabled},
              {"set_enabled", set_enabled},
              {"is_checked", is_checked},
              {"set_checked", set_checked},
              {"set_accelerator", set_accelerator},
              {"set_icon", set_icon},
          },
  };
}

}  // namespace framework
