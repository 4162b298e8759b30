/*
 * Keeps the name tables for menu kinds and predefined items, reads shortcut text into X key names,
 * and builds and edits trees of shared menu nodes. make_menu_node creates the nodes, and the
 * menu_tree functions link and unlink them through each node's `items`. Those functions take no
 * lock themselves: the caller holds menu_mutex() across a whole read or change. Name lookups and
 * shortcut parsing use only constant tables and their arguments, so they need no lock.
 */
#include "framework/menu_model.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <utility>

namespace framework {
namespace {

// Searched by kind and by name, so a new MenuKind needs a row here: without one, menu_kind_name
// answers "MenuItem" and menu_kind_from_name cannot find it.
constexpr std::array<std::pair<MenuKind, std::string_view>, 6> kind_names = {{
    {MenuKind::menu, "Menu"},
    {MenuKind::submenu, "Submenu"},
    {MenuKind::item, "MenuItem"},
    {MenuKind::check, "Check"},
    {MenuKind::icon, "Icon"},
    {MenuKind::predefined, "Predefined"},
}};

struct PredefinedEntry {
  PredefinedItem item;
  std::string_view name;
  std::string_view text;
};

constexpr std::array<PredefinedEntry, 14> predefined_entries = {{
    {PredefinedItem::separator, "Separator", ""},
    {PredefinedItem::copy, "Copy", "Copy"},
    {PredefinedItem::cut, "Cut", "Cut"},
    {PredefinedItem::paste, "Paste", "Paste"},
    {PredefinedItem::select_all, "SelectAll", "Select All"},
    {PredefinedItem::undo, "Undo", "Undo"},
    {PredefinedItem::redo, "Redo", "Redo"},
    {PredefinedItem::minimize, "Minimize", "Minimize"},
    {PredefinedItem::maximize, "Maximize", "Maximize"},
    {PredefinedItem::fullscreen, "Fullscreen", "Toggle Full Screen"},
    {PredefinedItem::hide, "Hide", "Hide"},
    {PredefinedItem::close_window, "CloseWindow", "Close Window"},
    {PredefinedItem::quit, "Quit", "Quit"},
    {PredefinedItem::about, "About", "About"},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is defined only for unsigned char values and EOF, hence the cast for bytes above
  // 0x7f.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Key names a page may write, as X names them.
std::optional<std::string> key_name(std::string_view key) {
  // A single character is settled here: a letter or digit in lower case ("S" gives "s"), a mark by
  // its word ("/" gives "slash").
  if (key.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(key[0]);
    if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    static constexpr std::array<std::pair<char, std::string_view>, 12> punctuation = {{
        {',', "comma"},
        {'.', "period"},
        {'/', "slash"},
        {';', "semicolon"},
        {'\'', "apostrophe"},
        {'[', "bracketleft"},
        {']', "bracketright"},
        {'\\', "backslash"},
        {'`', "grave"},
        {'-', "minus"},
        {'=', "equal"},
        {'+', "plus"},
    }};
    for (const auto& [ch, name] : punctuation) {
      if (ch == key[0]) return std::string(name);
    }
    return std::nullopt;
  }
  const std::string k = lower(key);
  if (k.size() >= 2 && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), ::isdigit)) {
    // Going through the number evens out the spelling: "f05" and "F5" both give "F5", while "f25"
    // gives nothing.
    const int n = std::stoi(k.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> named = {{
      {"enter", "Return"},        {"return", "Return"}, {"escape", "Escape"},
      {"esc", "Escape"},          {"tab", "Tab"},       {"space", "space"},
      {"backspace", "BackSpace"}, {"delete", "Delete"}, {"insert", "Insert"},
      {"home", "Home"},           {"end", "End"},       {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},  {"up", "Up"},         {"down", "Down"},
      {"left", "Left"},           {"right", "Right"},   {"plus", "plus"},
      {"minus", "minus"},         {"comma", "comma"},
  }};
  for (const auto& [from, to] : named) {
    if (from == k) return std::string(to);
  }
  return std::nullopt;
}

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
  for (const auto& [k, name] : kind_names) {
    if (k == kind) return name;
  }
  return "MenuItem";
}

std::optional<MenuKind> menu_kind_from_name(std::string_view name) {
  for (const auto& [kind, n] : kind_names) {
    if (n == name) return kind;
  }
  return std::nullopt;
}

std::optional<PredefinedItem> predefined_from_name(std::string_view name) {
  for (const auto& entry : predefined_entries) {
    if (entry.name == name) return entry.item;
  }
  return std::nullopt;
}

std::string_view predefined_name(PredefinedItem item) {
  for (const auto& entry : predefined_entries) {
    if (entry.item == item) return entry.name;
  }
  return "Separator";
}

std::string predefined_text(PredefinedItem item, std::string_view app_name) {
  // Settled before the table because only this label takes the program's name: "Notes" gives
  // "About Notes".
  if (item == PredefinedItem::about) {
    return app_name.empty() ? std::string("About") : "About " + std::string(app_name);
  }
  for (const auto& entry : predefined_entries) {
    if (entry.item == item) return std::string(entry.text);
  }
  return {};
}

// Cuts the text at plus signs, then reads the last part as the key and the others as modifiers:
// "CmdOrCtrl+Shift+S" sets control and shift and leaves the key "s". Modifiers may come in any
// order, but an unknown one, as in "A+B", fails the whole shortcut.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  const auto invalid = [&] {
    return std::unexpected("invalid accelerator `" + std::string(text) + "`");
  };
  Accelerator accelerator;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // `<=` gives text that ends in a plus one more, empty part: "S+" yields "S" and "", which the
  // check after the loop refuses. With `<` it would pass as plain "S".
  while (start <= text.size()) {
    auto plus = text.find('+', start);
    // "Ctrl++" names the plus key itself.
    if (plus == start && plus + 1 == text.size()) plus = std::string_view::npos;
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.empty() || parts.back().empty()) return invalid();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = lower(parts[i]);
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control" ||
        m == "cmd" || m == "command") {
      accelerator.control = true;
    } else if (m == "shift") {
      accelerator.shift = true;
    } else if (m == "alt" || m == "option") {
      accelerator.alt = true;
    } else if (m == "super" || m == "meta") {
      accelerator.super = true;
    } else {
      return invalid();
    }
  }
  auto key = key_name(parts.back());
  if (!key) return invalid();
  accelerator.key = std::move(*key);
  return accelerator;
}

// One lock for all menu trees, built on first use, which C++ makes thread-safe. It is not
// recursive, so code that holds it must not lock it again.
std::mutex& menu_mutex() {
  static std::mutex mutex;
  return mutex;
}

namespace menu_tree {

bool is_container(const MenuNode& node) {
  return node.kind == MenuKind::menu || node.kind == MenuKind::submenu;
}

// Compares addresses, so two nodes with equal ids stay distinct. The recursion ends because insert
// refuses a link that would close a loop.
bool contains(const MenuNode& root, const MenuNode& node) {
  if (&root == &node) return true;
  for (const auto& item : root.items) {
    if (contains(*item, node)) return true;
  }
  return false;
}

// Checks all items before it changes anything, so a refused call leaves the container as it was.
// The shared pointers are copied in; a node already held elsewhere is not taken out of there.
Status insert(MenuNode& container, std::size_t position,
              const std::vector<std::shared_ptr<MenuNode>>& items) {
  if (!is_container(container)) {
    return std::unexpected(std::string("only a menu or a submenu holds items"));
  }
  for (const auto& item : items) {
    if (!item) return std::unexpected(std::string("no such menu item"));
    if (item->kind == MenuKind::menu) {
      return std::unexpected(std::string("a menu cannot go inside another menu; use a submenu"));
    }
    // Putting File into its own child Recent is refused here, because File contains Recent.
    if (contains(*item, container)) {
      return std::unexpected(std::string("a submenu cannot go inside itself"));
    }
  }
  // Keeps the iterator below in range: position 9 in a container of three items becomes 3 and
  // appends.
  position = std::min(position, container.items.size());
  container.items.insert(container.items.begin() + static_cast<std::ptrdiff_t>(position),
                         items.begin(), items.end());
  return {};
}

std::shared_ptr<MenuNode> remove(MenuNode& container, const MenuNode& item) {
  auto it = std::find_if(container.items.begin(), container.items.end(),
                         [&](const auto& held) { return held.get() == &item; });
  if (it == container.items.end()) return nullptr;
  // Moved out before the erase, so the node outlives its slot and reaches the caller with its
  // children attached.
  auto taken = std::move(*it);
  container.items.erase(it);
  return taken;
}

std::shared_ptr<MenuNode> remove_at(MenuNode& container, std::size_t position) {
  if (position >= container.items.size()) return nullptr;
  auto taken = std::move(container.items[position]);
  container.items.erase(container.items.begin() + static_cast<std::ptrdiff_t>(position));
  return taken;
}

// Tests an item before its children, and those before its next sibling, so the earliest in that
// order wins when ids repeat. The root's own id is not tested.
std::shared_ptr<MenuNode> find(const MenuNode& root, std::string_view id) {
  for (const auto& item : root.items) {
    if (item->id == id) return item;
    if (auto below = find(*item, id)) return below;
  }
  return nullptr;
}

}  // namespace menu_tree

std::shared_ptr<MenuNode> make_menu_node(MenuKind kind, std::optional<std::string> id) {
  // Atomic, so threads may create nodes without menu_mutex(). It moves on only when no id is
  // given.
  static std::atomic<std::uint64_t> next{1};
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  node->id = id ? std::move(*id) : "menu-item-" + std::to_string(next++);
  return node;
}

// Fills `items` directly and without the lock, since nothing else can reach the tree until it is
// returned. Close Window stands under both File and Window as two nodes with different ids.
std::shared_ptr<MenuNode> make_default_menu(std::string_view app_name) {
  const auto predefined = [&](PredefinedItem item) {
    auto node = make_menu_node(MenuKind::predefined);
    node->predefined = item;
    node->text = predefined_text(item, app_name);
    return node;
  };
  const auto submenu = [](std::string text, std::vector<std::shared_ptr<MenuNode>> items) {
    auto node = make_menu_node(MenuKind::submenu);
    node->text = std::move(text);
    node->items = std::move(items);
    return node;
  };
  using P = PredefinedItem;
  auto menu = make_menu_node(MenuKind::menu);
  menu->items = {
      submenu("File", {predefined(P::close_window), predefined(P::quit)}),
      submenu("Edit", {predefined(P::undo), predefined(P::redo), predefined(P::separator),
                       predefined(P::cut), predefined(P::copy), predefined(P::paste),
                       predefined(P::select_all)}),
      submenu("View", {predefined(P::fullscreen)}),
      submenu("Window", {predefined(P::minimize), predefined(P::maximize), predefined(P::separator),
                         predefined(P::close_window)}),
      submenu("Help", {predefined(P::about)}),
  };
  return menu;
}

}  // namespace framework
