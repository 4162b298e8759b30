#include "framework/menu_model.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(MenuModel, Accelerators) {
  struct Case {
    std::string text;
    std::optional<Accelerator> parsed;
  };
  const std::vector<Case> cases = {
      {"CmdOrCtrl+Q", Accelerator{.control = true, .key = "q"}},
      {"Ctrl+Shift+S", Accelerator{.control = true, .shift = true, .key = "s"}},
      {"Alt+F4", Accelerator{.alt = true, .key = "F4"}},
      {"Super+Enter", Accelerator{.super = true, .key = "Return"}},
      {"Ctrl+PageDown", Accelerator{.control = true, .key = "Page_Down"}},
      {"Ctrl++", Accelerator{.control = true, .key = "plus"}},
      {"F11", Accelerator{.key = "F11"}},
      {"", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Hyper+A", std::nullopt},
      {"Ctrl+F25", std::nullopt},
      {"Ctrl+Nope", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    if (c.parsed) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(*parsed, *c.parsed) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), "invalid accelerator `" + c.text + "`");
    }
  }
}

TEST(MenuModel, TreeRules) {
  std::lock_guard lock(menu_mutex());
  auto menu = make_menu_node(MenuKind::menu);
  auto file = make_menu_node(MenuKind::submenu, "file");
  auto open = make_menu_node(MenuKind::item, "open");
  auto quit = make_menu_node(MenuKind::item, "quit");
  ASSERT_TRUE(menu_tree::insert(*menu, 0, {file}));
  ASSERT_TRUE(menu_tree::insert(*file, 0, {quit}));
  ASSERT_TRUE(menu_tree::insert(*file, 0, {open}));
  ASSERT_TRUE(menu_tree::insert(*file, 99, {open}));  // past the end appends
  EXPECT_EQ(file->items, (std::vector<std::shared_ptr<MenuNode>>{open, quit, open}));
  EXPECT_EQ(menu_tree::find(*menu, "quit"), quit);
  EXPECT_EQ(menu_tree::find(*menu, "nothing"), nullptr);

  EXPECT_EQ(menu_tree::insert(*open, 0, {quit}).error(), "only a menu or a submenu holds items");
  EXPECT_EQ(menu_tree::insert(*file, 0, {menu}).error(),
            "a menu cannot go inside another menu; use a submenu");
  EXPECT_EQ(menu_tree::insert(*file, 0, {file}).error(), "a submenu cannot go inside itself");
  auto inner = make_menu_node(MenuKind::submenu);
  ASSERT_TRUE(menu_tree::insert(*file, 0, {inner}));
  EXPECT_EQ(menu_tree::insert(*inner, 0, {file}).error(), "a submenu cannot go inside itself");

  EXPECT_EQ(menu_tree::remove(*file, *quit), quit);
  EXPECT_EQ(menu_tree::remove(*file, *quit), nullptr);
  EXPECT_EQ(menu_tree::remove_at(*file, 0), inner);
  EXPECT_EQ(menu_tree::remove_at(*file, 5), nullptr);
}

TEST(MenuModel, DefaultMenu) {
  auto menu = make_default_menu("Clock");
  std::lock_guard lock(menu_mutex());
  std::vector<std::string> titles;
  for (const auto& submenu : menu->items) titles.push_back(submenu->text);
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Window", "Help"}));
  const auto& help = menu->items.back()->items;
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0]->predefined, PredefinedItem::about);
  EXPECT_EQ(help[0]->text, "About Clock");
  EXPECT_NE(menu->items[0]->id, menu->items[1]->id);
}

}  // namespace
}  // namespace framework
