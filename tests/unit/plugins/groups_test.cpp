// Each command group through the whole road of a call (routing, argument
// reading, answer) on the in-memory test double.
#include <gtest/gtest.h>

#include "framework/menu_model.h"
#include "framework/testing/fake_app.h"
#include "framework/version.h"

namespace framework {
namespace {

using nlohmann::json;
using testing::FakeApp;

// Fixture that builds a new app with two windows for each test, so resource ids, listeners and
// menus do not carry over. ok and err send a command as the window "main" and check that it is
// answered exactly once.
class GroupsTest : public ::testing::Test {
 protected:
  // These values come back in results: the identifier ends the app data path, the name appears in
  // "About Clock", and the version is answered as it stands.
  std::shared_ptr<FakeApp> app = FakeApp::create(
      {},
      AppServices{.info = {.identifier = "ir.example.clock", .name = "Clock", .version = "2.1.0"}});
  // Kept so tests can set the title, count delivered events and ask the fake desktop about this
  // window. The second window is reached by its label.
  std::shared_ptr<testing::FakeWindow> main_window;

  void SetUp() override {
    main_window = app->add_window("main", "ombel-app://localhost/index.html");
    app->add_window("private-2", "ombel-app://localhost/index.html");
  }

  // Returns the value of a successful answer. On an error or no answer it records a failure and
  // returns JSON null, and the test goes on, so later steps may fail as a result.
  json ok(std::string command, json args = json::object()) {
    auto reply = app->call("main", command, std::move(args));
    // The command is copied into the call, not moved, because the messages below still print it.
    EXPECT_EQ(reply.answers(), 1) << command;
    auto answer = reply.reply();
    if (!answer || !answer->has_value()) {
      ADD_FAILURE() << command << ": " << (answer ? answer->error() : "unanswered");
      return nullptr;
    }
    return answer->value();
  }

  // The counterpart of ok: returns the error text, and treats a success or a missing answer as a
  // failure with an empty string as the result.
  std::string err(std::string command, json args = json::object()) {
    auto reply = app->call("main", command, std::move(args));
    EXPECT_EQ(reply.answers(), 1) << command;
    auto answer = reply.reply();
    if (!answer || answer->has_value()) {
      ADD_FAILURE() << command << " did not fail";
      return {};
    }
    return answer->error();
  }
};

TEST_F(GroupsTest, PathCommands) {
  EXPECT_EQ(ok("plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}), "b");
  EXPECT_EQ(ok("plugin:path|dirname", {{"path", "/a/b.txt"}}), "/a");
  EXPECT_EQ(ok("plugin:path|extname", {{"path", "/a/b.txt"}}), "txt");
  EXPECT_EQ(ok("plugin:path|is_absolute", {{"path", "a"}}), false);
  // Joining also normalizes: "/a", ".." and "c" make /a/../c, and ".." cancels "a", which leaves
  // /c.
  EXPECT_EQ(ok("plugin:path|join", {{"paths", {"/a", "..", "c"}}}), "/c");
  EXPECT_EQ(ok("plugin:path|normalize", {{"path", "/a/./b/.."}}), "/a");
  EXPECT_EQ(ok("plugin:path|resolve", {{"paths", {"/x", "y"}}}), "/x/y");
  // The root has no last component and no parent, so both commands answer with an error, not an
  // empty string.
  EXPECT_EQ(err("plugin:path|basename", {{"path", "/"}}), "Couldn't get the basename");
  EXPECT_EQ(err("plugin:path|dirname", {{"path", "/"}}), "Couldn't get the parent directory");
  EXPECT_EQ(err("plugin:path|extname", {{"path", "/a/b"}}),
            "Couldn't get the extension of the file");

  // The lookups below depend on these variables. Fixed values make the expected paths the same on
  // every machine.
  setenv("HOME", "/home/tester", 1);
  setenv("XDG_DATA_HOME", "/home/tester/.local/share", 1);
  setenv("TMPDIR", "/tmp", 1);
  // A base directory may be given by number or by name: 14 and "app_data" both lead to
  // XDG_DATA_HOME followed by the app identifier.
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", 14}}),
            "/home/tester/.local/share/ir.example.clock");
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "app_data"}, {"path", "db/x"}}),
            "/home/tester/.local/share/ir.example.clock/db/x");
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", "home"}}), "/home/tester");
  EXPECT_EQ(ok("plugin:path|resolve_directory", {{"directory", 12}}), "/tmp");
  // A relative path that climbs out is refused, so this does not resolve to /home/x.
  EXPECT_EQ(err("plugin:path|resolve_directory", {{"directory", "home"}, {"path", "../x"}}),
            "the path must stay inside the directory: ../x");
}

TEST_F(GroupsTest, ArgumentErrors) {
  struct Case {
    std::string command;
    json args;
    // The complete error text. It is compared exactly, so a change of wording in argument reading
    // shows up here.
    std::string text;
  };
  // The large numbers sit just past u32, whose maximum is 4294967295. Cut to 32 bits, 4294967297
  // would become 1 and look like a valid id, so it must be rejected instead. A 1x1 image needs 1 *
  // 1 * 4 = 4 bytes; {1, 2, 300} is too short as well, but the bad element is reported first. The
  // set_icon row names a resource that does not exist, yet the error is about the icon: arguments
  // are read before the resource is looked up.
  const std::vector<Case> cases = {
      {"plugin:path|basename", json::object(),
       "invalid args `path` for command `plugin:path|basename`: command plugin:path|basename "
       "missing required key path"},
      {"plugin:path|join",
       {{"paths", "a"}},
       "invalid args `paths` for command `plugin:path|join`: invalid type: string \"a\", "
       "expected a sequence"},
      {"plugin:path|join",
       {{"paths", {"a", 1}}},
       "invalid args `paths` for command `plugin:path|join`: invalid type: integer `1`, expected "
       "a string"},
      {"plugin:path|resolve_directory",
       {{"directory", 99}},
       "invalid args `directory` for command `plugin:path|resolve_directory`: unknown base "
       "directory integer `99`, expected a number from 1 to 23 or a directory name"},
      {"plugin:resources|close", json::object(),
       "invalid args `rid` for command `plugin:resources|close`: command plugin:resources|close "
       "missing required key rid"},
      {"plugin:resources|close",
       {{"rid", 4294967296}},
       "invalid args `rid` for command `plugin:resources|close`: invalid value: integer "
       "`4294967296`, expected u32"},
      {"plugin:image|new",
       {{"rgba", {1, 2, 300}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `plugin:image|new`: invalid value: integer `300`, "
       "expected u8"},
      {"plugin:image|new",
       {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "the RGBA data of a 1x1 image must be 4 bytes, not 3"},
      {"plugin:image|new",
       {{"rgba", json::array()}, {"width", 0}, {"height", 1}},
       "an image must be between 1 and 32768 pixels on each side"},
      {"plugin:window|monitor_from_point",
       {{"x", 1}},
       "invalid args `y` for command `plugin:window|monitor_from_point`: command "
       "plugin:window|monitor_from_point missing required key y"},
      {"plugin:window|title", {{"label", "nobody"}}, "window not found: nobody"},
      {"plugin:webview|webview_size", {{"label", "nobody"}}, "webview not found: nobody"},
      {"plugin:menu|new",
       {{"kind", "Tray"}},
       "invalid args `kind` for command `plugin:menu|new`: unknown variant `Tray`, expected one "
       "of `Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`"},
      {"plugin:menu|new",
       {{"kind", "MenuItem"}, {"options", {{"enabled", "yes"}}}},
       "invalid args `options` for command `plugin:menu|new`: field `enabled`: invalid type: "
       "string \"yes\", expected a boolean"},
      {"plugin:menu|new",
       {{"kind", "MenuItem"}, {"options", {{"accelerator", "Ctrl+Nope"}}}},
       "invalid accelerator `Ctrl+Nope`"},
      {"plugin:menu|new",
       {{"kind", "Submenu"}, {"options", {{"items", {4294967297}}}}},
       "invalid args `options` for command `plugin:menu|new`: field `items`: invalid type: "
       "integer `4294967297`, expected u32"},
      {"plugin:menu|set_icon",
       {{"rid", 1}, {"icon", 4294967297}},
       "invalid args `icon` for command `plugin:menu|set_icon`: invalid value: integer "
       "`4294967297`, expected u32"},
      {"plugin:app|remove_listener",
       {{"event", "x"}},
       "invalid args `id` for command `plugin:app|remove_listener`: command "
       "plugin:app|remove_listener missing required key id"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.command, c.args), c.text) << c.command;
  // A rejected call must not leave a half-made image or menu item in the resource table.
  EXPECT_EQ(app->resources().size(), 0u);
}

TEST_F(GroupsTest, UnknownGroupsAndCommands) {
  // Routing fails at two levels. An unknown group is reported by the group name whatever the
  // command is, while a known group with an unknown command reports the full command name.
  EXPECT_EQ(err("plugin:tray|new"), "plugin tray not found");
  EXPECT_EQ(err("plugin:tray|set_icon"), "plugin tray not found");
  EXPECT_EQ(err("plugin:window|fly"), "Command plugin:window|fly not found");
}

TEST_F(GroupsTest, AppCommands) {
  EXPECT_EQ(ok("plugin:app|identifier"), "ir.example.clock");
  EXPECT_EQ(ok("plugin:app|name"), "Clock");
  EXPECT_EQ(ok("plugin:app|version"), "2.1.0");
  EXPECT_EQ(ok("plugin:app|framework_version"), std::string(framework_version));
  EXPECT_EQ(ok("plugin:app|supports_multiple_windows"), true);
  // Cleared first, so that running the tests from inside a packaged program does not change the
  // null answer expected here.
  unsetenv("APPIMAGE");
  unsetenv("FLATPAK_ID");
  unsetenv("SNAP");
  EXPECT_EQ(ok("plugin:app|bundle_type"), nullptr);
  setenv("APPIMAGE", "/opt/Clock.AppImage", 1);
  EXPECT_EQ(ok("plugin:app|bundle_type"), "appimage");
  // Removed again so that later tests in this process do not see it.
  unsetenv("APPIMAGE");

  // The id must be kept: removing a listener needs it as well as the event name.
  const json id = ok("plugin:app|register_listener", {{"event", "app-event"}});
  ASSERT_TRUE(id.is_number_unsigned());
  app->emit("app-event", 5);
  EXPECT_EQ(main_window->delivered_events().size(), 1u);
  ok("plugin:app|remove_listener", {{"event", "app-event"}, {"id", id}});
  // Sent after the removal. The count staying at 1 shows that the listener is gone.
  app->emit("app-event", 6);
  EXPECT_EQ(main_window->delivered_events().size(), 1u);
  EXPECT_EQ(err("plugin:app|set_dock_visibility"),
            "`plugin:app|set_dock_visibility` is only available on macOS");

  // Asked by "main" but checked on "private-2", so hiding has to reach beyond the calling window.
  ok("plugin:app|app_hide");
  EXPECT_EQ(ok("plugin:window|is_visible", {{"label", "private-2"}}), false);
  ok("plugin:app|app_show");
  EXPECT_EQ(ok("plugin:window|is_visible"), true);
  ok("plugin:app|set_app_theme", {{"theme", "dark"}});
  EXPECT_EQ(ok("plugin:window|theme"), "dark");
  // Null drops the app-wide choice instead of naming a theme, and the window then reports the fake
  // desktop's own "light".
  ok("plugin:app|set_app_theme", {{"theme", nullptr}});
  EXPECT_EQ(app->fake_desktop().app_theme(), std::nullopt);
  EXPECT_EQ(ok("plugin:window|theme"), "light");
  EXPECT_EQ(err("plugin:app|set_app_theme", {{"theme", "blue"}}),
            "invalid args `theme` for command `plugin:app|set_app_theme`: unknown variant `blue`, "
            "expected `light` or `dark`");
}

TEST_F(GroupsTest, WindowCommandsReadTheDesktop) {
  auto& desktop = app->fake_desktop();
  // The two monitors lie side by side: this one covers x from 0 up to 1920, where the next one
  // begins. Its work area loses 32 pixels at the top, so its height is 1080 - 32 = 1048.
  const MonitorInfo left{.name = "DP-1",
                         .position = {0, 0},
                         .size = {1920, 1080},
                         .work_area_position = {0, 32},
                         .work_area_size = {1920, 1048},
                         .scale_factor = 1};
  const MonitorInfo right{
      .name = "DP-2", .position = {1920, 0}, .size = {2560, 1440}, .scale_factor = 2};
  // The primary_monitor check below expects DP-1, the first in this list.
  desktop.set_monitors({left, right});
  desktop.set_cursor({2000, 10});
  // The outer rectangle runs from x 1925 to 1925 + 1610 = 3535, entirely on the right monitor,
  // which is why current_monitor must answer DP-2.
  desktop.set_facts("main", WindowFacts{.inner_position = {1930, 40},
                                        .outer_position = {1925, 10},
                                        .inner_size = {1600, 1200},
                                        .outer_size = {1610, 1240},
                                        .scale_factor = 2,
                                        .minimized = false,
                                        .resizable = false,
                                        .always_on_top = true,
                                        .theme = Theme::dark});
  main_window->set_title("Clock");

  // Without a label argument, a window command is about the window that called it, here "main".
  EXPECT_EQ(ok("plugin:window|title"), "Clock");
  // The parentheses around json{...} are needed: the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(ok("plugin:window|inner_size"), (json{{"width", 1600}, {"height", 1200}}));
  EXPECT_EQ(ok("plugin:window|outer_position"), (json{{"x", 1925}, {"y", 10}}));
  EXPECT_EQ(ok("plugin:window|scale_factor"), 2.0);
  EXPECT_EQ(ok("plugin:window|theme"), "dark");
  EXPECT_EQ(ok("plugin:window|is_resizable"), false);
  EXPECT_EQ(ok("plugin:window|is_always_on_top"), true);
  EXPECT_EQ(ok("plugin:window|cursor_position"), (json{{"x", 2000}, {"y", 10}}));
  EXPECT_EQ(ok("plugin:window|current_monitor")["name"], "DP-2");
  EXPECT_EQ(
      ok("plugin:window|primary_monitor"),
      (json{{"name", "DP-1"},
            {"position", {{"x", 0}, {"y", 0}}},
            {"size", {{"width", 1920}, {"height", 1080}}},
            {"workArea",
             {{"position", {{"x", 0}, {"y", 32}}}, {"size", {{"width", 1920}, {"height", 1048}}}}},
            {"scaleFactor", 1.0}}));
  EXPECT_EQ(ok("plugin:window|available_monitors").size(), 2u);
  // Half a pixel before the border still belongs to the left monitor; rounding 1919.5 up to 1920
  // would wrongly pick DP-2. A point outside both monitors gives null, not an error.
  EXPECT_EQ(ok("plugin:window|monitor_from_point", {{"x", 1919.5}, {"y", 0}})["name"], "DP-1");
  EXPECT_EQ(ok("plugin:window|monitor_from_point", {{"x", -1}, {"y", 0}}), nullptr);
  EXPECT_EQ(ok("plugin:window|get_all_windows"), (json{"main", "private-2"}));

  // Another window by its label.
  EXPECT_EQ(ok("plugin:window|inner_size", {{"label", "private-2"}}),
            (json{{"width", 0}, {"height", 0}}));

  // Toggled twice, so both directions are checked and the window ends as it began.
  EXPECT_EQ(ok("plugin:window|is_maximized"), false);
  ok("plugin:window|internal_toggle_maximize");
  EXPECT_EQ(ok("plugin:window|is_maximized"), true);
  ok("plugin:window|internal_toggle_maximize");
  EXPECT_EQ(ok("plugin:window|is_maximized"), false);

  // Mobile commands are known to the router and explain themselves, unlike an unknown command,
  // which is "not found".
  EXPECT_EQ(err("plugin:window|activity_name"),
            "`plugin:window|activity_name` only means something on Android; a desktop window "
            "has none");
  EXPECT_EQ(err("plugin:window|scene_identifier"),
            "`plugin:window|scene_identifier` only means something on iOS; a desktop window has "
            "none");
}

TEST_F(GroupsTest, WebviewCommands) {
  // The webview has no size of its own here: webview_size answers with the window's inner size.
  app->fake_desktop().set_facts("main", WindowFacts{.inner_size = {800, 600}});
  EXPECT_EQ(ok("plugin:webview|get_all_webviews"),
            (json{{{"label", "main"}, {"windowLabel", "main"}},
                  {{"label", "private-2"}, {"windowLabel", "private-2"}}}));
  EXPECT_EQ(ok("plugin:webview|webview_size"), (json{{"width", 800}, {"height", 600}}));
  EXPECT_EQ(ok("plugin:webview|webview_position"), (json{{"x", 0}, {"y", 0}}));
  ok("plugin:webview|internal_toggle_devtools");
  // Read from the fake desktop, because the toggle's own answer is not looked at.
  EXPECT_EQ(app->fake_desktop().devtools_open(*main_window), true);
  ok("plugin:webview|internal_toggle_devtools");
  EXPECT_EQ(app->fake_desktop().devtools_open(*main_window), false);
}

TEST_F(GroupsTest, ImagesAreResourcesUntilClosed) {
  // Two pixels in one row take 2 * 1 * 4 = 8 values: opaque red, then blue with alpha 128.
  const json rid = ok("plugin:image|new",
                      {{"rgba", {255, 0, 0, 255, 0, 0, 255, 128}}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(rid.is_number_unsigned());
  EXPECT_EQ(ok("plugin:image|size", {{"rid", rid}}), (json{{"width", 2}, {"height", 1}}));
  EXPECT_EQ(ok("plugin:image|rgba", {{"rid", rid}}), (json{255, 0, 0, 255, 0, 0, 255, 128}));
  // Null is the normal answer here. A failed call would also make ok return null, but it records
  // its own failure.
  EXPECT_EQ(ok("plugin:resources|close", {{"rid", rid}}), nullptr);
  // After closing, the id is unknown to the image commands and to a second close alike, with the
  // same text.
  const std::string gone = "resource id " + rid.dump() + " not found";
  EXPECT_EQ(err("plugin:image|size", {{"rid", rid}}), gone);
  EXPECT_EQ(err("plugin:resources|close", {{"rid", rid}}), gone);

  // A menu command answers with an array whose first element is the resource id, while image|new
  // gives a bare number. This id exists but names another kind of resource, so the error differs
  // from "not found".
  const json menu = ok("plugin:menu|new", {{"kind", "Menu"}});
  EXPECT_EQ(err("plugin:image|rgba", {{"rid", menu[0]}}),
            "resource id " + menu[0].dump() + " is not an image");
  // The app was created with no decoder among its services, so encoded images are refused whatever
  // the bytes are.
  EXPECT_EQ(err("plugin:image|from_bytes", {{"bytes", {1, 2, 3}}}), "no image decoder");
}

TEST_F(GroupsTest, MenusAreBuiltReadAndShown) {
  const json file = ok("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "File"}}}});
  const json open =
      ok("plugin:menu|new",
         {{"kind", "MenuItem"},
          {"options", {{"id", "open"}, {"text", "Open"}, {"accelerator", "Ctrl+O"}}}});
  // The second element of the answer is the item's id, here the one chosen in the options.
  EXPECT_EQ(open[1], "open");
  const json wrap = ok("plugin:menu|new",
                       {{"kind", "Check"}, {"options", {{"text", "Wrap"}, {"checked", true}}}});
  const json quit =
      ok("plugin:menu|new", {{"kind", "Predefined"}, {"options", {{"item", "Quit"}}}});
  // The submenu joins the menu while it is still empty. Items appended to it afterwards are found
  // through the menu too, so the menu refers to the submenu and does not copy it.
  const json menu = ok("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {file[0]}}}}});

  ok("plugin:menu|append", {{"rid", file[0]}, {"items", {open[0], quit[0]}}});
  // A single id is accepted in place of a list. Positions count from 0, so [open, quit] becomes
  // [open, wrap, quit].
  ok("plugin:menu|insert", {{"rid", file[0]}, {"items", wrap[0]}, {"position", 1}});
  // Each inner list starts with a number, so nlohmann builds arrays of pairs. Pairs that all start
  // with a string would become an object.
  EXPECT_EQ(ok("plugin:menu|items", {{"rid", file[0]}}),
            (json{{open[0], "MenuItem"}, {wrap[0], "Check"}, {quit[0], "Predefined"}}));
  // The search goes into submenus: "open" sits in the File submenu, not directly in the menu. An
  // unknown id gives null, not an error.
  EXPECT_EQ(ok("plugin:menu|get", {{"rid", menu[0]}, {"id", "open"}}), (json{open[0], "MenuItem"}));
  EXPECT_EQ(ok("plugin:menu|get", {{"rid", menu[0]}, {"id", "none"}}), nullptr);

  // No text was given at creation, so the predefined item supplies its own.
  EXPECT_EQ(ok("plugin:menu|text", {{"rid", quit[0]}}), "Quit");
  ok("plugin:menu|set_text", {{"rid", open[0]}, {"text", "Open…"}});
  EXPECT_EQ(ok("plugin:menu|text", {{"rid", open[0]}}), "Open…");
  EXPECT_EQ(ok("plugin:menu|is_checked", {{"rid", wrap[0]}}), true);
  ok("plugin:menu|set_checked", {{"rid", wrap[0]}, {"checked", false}});
  EXPECT_EQ(ok("plugin:menu|is_checked", {{"rid", wrap[0]}}), false);
  ok("plugin:menu|set_enabled", {{"rid", open[0]}, {"enabled", false}});
  EXPECT_EQ(ok("plugin:menu|is_enabled", {{"rid", open[0]}}), false);
  // Null is accepted in place of a shortcut string, while a string that cannot be parsed is an
  // error, as ArgumentErrors shows.
  ok("plugin:menu|set_accelerator", {{"rid", open[0]}, {"accelerator", nullptr}});
  EXPECT_EQ(err("plugin:menu|is_checked", {{"rid", open[0]}}),
            "only a check item has a checked state");
  EXPECT_EQ(err("plugin:menu|text", {{"rid", menu[0]}}),
            "a menu has no text or state; its items do");
  EXPECT_EQ(err("plugin:menu|append", {{"rid", file[0]}, {"items", {menu[0]}}}),
            "a menu cannot go inside another menu; use a submenu");
  // Allowing this would make a cycle in the menu tree.
  EXPECT_EQ(err("plugin:menu|append", {{"rid", file[0]}, {"items", {file[0]}}}),
            "a submenu cannot go inside itself");
  EXPECT_EQ(err("plugin:menu|set_as_app_menu", {{"rid", menu[0]}}),
            "`plugin:menu|set_as_app_menu` is only available on macOS");

  ok("plugin:menu|set_as_window_menu", {{"rid", menu[0]}});
  auto& desktop = app->fake_desktop();
  // The desktop must hold the very node in the resource table, so that later edits through its id
  // reach the menu on the window.
  EXPECT_EQ(desktop.window_menu(*main_window), app->resources().get_as<MenuNode>(menu[0]));
  // Taken as a baseline, since the count may already be above zero. The check below needs just the
  // difference.
  const int changes = desktop.menu_changes();
  // The list is [open, wrap, quit] at this point, so position 2 takes out quit and the answer
  // names the removed item.
  EXPECT_EQ(ok("plugin:menu|remove_at", {{"rid", file[0]}, {"position", 2}}),
            (json{quit[0], "Predefined"}));
  ok("plugin:menu|remove", {{"rid", file[0]}, {"item", wrap[0]}});
  EXPECT_EQ(err("plugin:menu|remove", {{"rid", file[0]}, {"item", wrap[0]}}),
            "the item is not in this menu");
  // Two successful removals count as two changes. The repeated remove failed and must not add a
  // third.
  EXPECT_EQ(desktop.menu_changes(), changes + 2);
  EXPECT_EQ(ok("plugin:menu|items", {{"rid", file[0]}}), (json{{open[0], "MenuItem"}}));

  // The page may let go of an item; the menu that holds it keeps it.
  ok("plugin:resources|close", {{"rid", open[0]}});
  {
    // The tree is read directly here and not through a command, so the test takes the menu lock
    // itself. The inner block releases it before the next command runs.
    std::lock_guard lock(menu_mutex());
    EXPECT_EQ(app->resources().get_as<MenuNode>(file[0])->items.at(0)->id, "open");
  }

  ok("plugin:menu|popup",
     {{"rid", menu[0]}, {"window", "private-2"}, {"at", {{"x", 10}, {"y", 20.5}}}});
  // ASSERT stops the test when nothing was recorded; indexing an empty list below would be
  // undefined.
  ASSERT_EQ(desktop.popups().size(), 1u);
  EXPECT_EQ(desktop.popups()[0].window, "private-2");
  // The fraction shows that the popup position is not rounded to whole pixels.
  EXPECT_EQ(desktop.popups()[0].anchor->y, 20.5);
  EXPECT_EQ(err("plugin:menu|popup", {{"rid", menu[0]}, {"window", "nobody"}}),
            "window not found: nobody");
}

TEST_F(GroupsTest, DefaultMenuItemsGetIdsWhenListed) {
  const json menu = ok("plugin:menu|create_default");
  const json submenus = ok("plugin:menu|items", {{"rid", menu[0]}});
  // The size must hold before submenus[4] is read, because indexing a const json array past its
  // end is undefined.
  ASSERT_EQ(submenus.size(), 5u);
  // An entry is a pair of resource id and kind, so [4][0] is the id of the fifth and last submenu.
  EXPECT_EQ(ok("plugin:menu|text", {{"rid", submenus[4][0]}}), "Help");
  // Listing twice gives the same ids.
  EXPECT_EQ(ok("plugin:menu|items", {{"rid", menu[0]}}), submenus);
  const json help = ok("plugin:menu|items", {{"rid", submenus[4][0]}});
  // The label is made from the app name given to the fixture.
  EXPECT_EQ(ok("plugin:menu|text", {{"rid", help[0][0]}}), "About Clock");
}

}  // namespace
}  // namespace framework
