/*
 * Exercises the window commands against a fake app whose windows record each operation as text, so
 * both the steps and their order can be compared. The pure helpers for labels, sizes and the init
 * script come first, then the control command, then the two ways of opening an address. Both open
 * commands run through one shared address table and differ in their error texts and in what they
 * do with an accepted address: one creates or raises a window, the other hands the address to a
 * launcher callback.
 */
#include "src/main/windows/window_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/bridge_script.h"
#include "build_settings.h"
#include "framework/testing/fake_app.h"

namespace {

using framework::testing::FakeApp;
using framework::testing::FakeWindow;
using Ops = std::vector<std::string>;

// The panel address is what the open commands judge a requested address against, and host builds
// the requested ones, so the accepted rows need both settings to name the same host.
const std::string panel(build_settings::panel_url);
const std::string host(build_settings::web_host);

TEST(WindowLabel, Sanitised) {
  // Filtering comes before the cut to 48 characters. A '#' followed by 50 d's gives 48 d's;
  // cutting first would leave only 47. If nothing survives the filter, the result is the same
  // default as for an absent label.
  struct Case {
    std::optional<std::string> in;
    std::string out;
  } cases[] = {
      {"Battle #1!", "Battle1"},
      {"ombel-battle-1", "ombel-battle-1"},
      {"private_x-Y9", "private_x-Y9"},
      {std::string(60, 'a'), std::string(48, 'a')},
      {std::string(48, 'b') + "###" + "c", std::string(48, 'b')},
      {"#" + std::string(50, 'd'), std::string(48, 'd')},  // counted after filtering
      {"", "ombel-game"},
      {"###", "ombel-game"},
      {"بازی", "ombel-game"},
      {"a/b:c", "abc"},  // allowed in framework labels, not in ours
      {std::nullopt, "ombel-game"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ombel::windows::sanitize_window_label(c.in), c.out) << c.in.value_or("(absent)");
  }
}

TEST(WindowSize, Clamped) {
  // Each axis is clamped on its own, so -5 by 1e300 becomes 320 by 4320. Both rule sets share the
  // 1280x800 default and the 7680x4320 ceiling; they differ in the floor, 320x240 for the control
  // command and 480x360 for opening. Fractions within the range are kept.
  struct Case {
    const ombel::windows::SizeRules& rules;
    std::optional<double> w, h;
    double out_w, out_h;
  } cases[] = {
      {ombel::windows::window_ctl_size_rules, {}, {}, 1280, 800},
      {ombel::windows::window_ctl_size_rules, 100, 100, 320, 240},
      {ombel::windows::window_ctl_size_rules, 20000, 10000, 7680, 4320},
      {ombel::windows::window_ctl_size_rules, -5, 1e300, 320, 4320},
      {ombel::windows::window_ctl_size_rules, 640.5, 480.25, 640.5, 480.25},
      {ombel::windows::open_window_size_rules, {}, {}, 1280, 800},
      {ombel::windows::open_window_size_rules, 200, 200, 480, 360},
      {ombel::windows::open_window_size_rules, 9000, 5000, 7680, 4320},
  };
  for (const auto& c : cases) {
    const auto size = ombel::windows::clamp_size(c.rules, c.w, c.h);
    EXPECT_EQ(size.width, c.out_w);
    EXPECT_EQ(size.height, c.out_h);
  }
}

struct WindowCtl : ::testing::Test {
  std::shared_ptr<FakeApp> app = FakeApp::create();
  std::shared_ptr<FakeWindow> window = app->add_window("main", panel);

  framework::Reply ctl(std::string_view op, std::optional<double> w = {},
                       std::optional<double> h = {}) {
    // Cleared on each call so that the recorded list holds this op's steps alone, even when one
    // test loops over many ops on the same window.
    window->clear_operations();
    return ombel::windows::ombel_window_ctl(*window, op, w, h);
  }
};

TEST_F(WindowCtl, EachOpAndItsWindowOperations) {
  // Resizing first leaves fullscreen and the maximized state, then sets the size, then centres
  // using the new size. The frameless row passes a size to show that ops other than size ignore
  // it.
  struct Case {
    std::string op;
    std::optional<double> w, h;
    Ops operations;
  } cases[] = {
      {"size", {}, {}, {"set_fullscreen false", "unmaximize", "set_inner_size 1280x800", "center"}},
      {"size",
       100,
       20000,
       {"set_fullscreen false", "unmaximize", "set_inner_size 320x4320", "center"}},
      {"front", {}, {}, {"show", "set_focus"}},
      {"framed", {}, {}, {"set_decorations true"}},
      {"frameless", 5, 5, {"set_decorations false"}},
      {"maximize", {}, {}, {"maximize"}},
      {"fullscreen", {}, {}, {"set_fullscreen true"}},
      {"close", {}, {}, {"close"}},
  };
  for (const auto& c : cases) {
    const auto result = ctl(c.op, c.w, c.h);
    // The streamed error() is evaluated only if the assertion fails, so it is not read from a
    // successful result.
    ASSERT_TRUE(result.has_value()) << c.op << ": " << result.error();
    EXPECT_EQ(*result, nullptr);
    EXPECT_EQ(window->operations(), c.operations) << c.op;
  }
}

TEST_F(WindowCtl, UnknownOpsTouchNothing) {
  // Names are matched exactly: a different case or a trailing space makes an op unknown, and it is
  // refused before any window operation runs.
  for (std::string op : {"Size", "", "minimize", "close ", "FULLSCREEN"}) {
    const auto result = ctl(op);
    ASSERT_FALSE(result.has_value()) << op;
    EXPECT_EQ(result.error(), "ombel_window_ctl: unknown op");
    EXPECT_TRUE(window->operations().empty()) << op;
  }
}

TEST_F(WindowCtl, FailuresAnswerTheWindowErrorText) {
  struct Case {
    std::string op, failing;
    Ops operations;
  } cases[] = {
      // A failed resize is not followed by centring; what was done stays done.
      {"size",
       "set_inner_size",
       {"set_fullscreen false", "unmaximize", "set_inner_size 1280x800 (failed)"}},
      // Failures of the steps whose results are ignored change nothing.
      {"size",
       "unmaximize",
       {"set_fullscreen false", "unmaximize (failed)", "set_inner_size 1280x800", "center"}},
      {"front", "set_focus", {"show", "set_focus (failed)"}},
      {"front", "show", {"show (failed)", "set_focus"}},
      {"framed", "set_decorations", {"set_decorations true (failed)"}},
      {"maximize", "maximize", {"maximize (failed)"}},
      {"fullscreen", "set_fullscreen", {"set_fullscreen true (failed)"}},
      {"close", "close", {"close (failed)"}},
  };
  for (const auto& c : cases) {
    window->clear_operations();
    // Arms a failure for the named operation. The fake still records the attempt, marked as
    // failed, which shows where the sequence stopped.
    window->fail_next(c.failing, "window system said no");
    const auto result = ombel::windows::ombel_window_ctl(*window, c.op, {}, {});
    // Holds for this table only: a failed unmaximize or show still lets the command go on and
    // succeed, while the other failures listed are answered with the window's own text.
    const bool ignored = c.failing == "unmaximize" || c.failing == "show";
    EXPECT_EQ(result.has_value(), ignored) << c.op << "/" << c.failing;
    // The second condition guards error(), which may not be read from a result that holds a value;
    // the EXPECT above does not stop the loop.
    if (!ignored && !result) {
      EXPECT_EQ(result.error(), "window system said no");
    }
    EXPECT_EQ(window->operations(), c.operations) << c.op << "/" << c.failing;
  }
}

// The address is assigned before the bridge code, so the bridge can already read it when it runs.
// Quotes in the address are escaped to keep the literal intact, and nothing stands between the two
// parts.
TEST(WindowInitScript, PanelAddressThenBridge) {
  const std::string script = ombel::windows::window_init_script("https://app.ombel.ir/a?b=\"c\"");
  const std::string head = "window.__OB_PANEL_URL=\"https://app.ombel.ir/a?b=\\\"c\\\"\";\n";
  EXPECT_TRUE(script.starts_with(head));
  EXPECT_EQ(script.substr(head.size()), bridge::bridge_script());
}

struct OpenWindow : ::testing::Test {
  std::shared_ptr<FakeApp> app = FakeApp::create();
  // Exists before any command runs, so it counts in the window list and its label is already
  // taken.
  std::shared_ptr<FakeWindow> main = app->add_window("main", panel);

  // Label and title come before the size here, the reverse of the command's own order, because
  // most tests leave the size out.
  framework::Reply open(std::string url, std::optional<std::string> label = {},
                        std::optional<std::string> title = {}, std::optional<double> w = {},
                        std::optional<double> h = {}) {
    return ombel::windows::ombel_open_window(*app, panel, url, w, h, std::move(label),
                                             std::move(title));
  }
};

// The address rules of both open commands, with each command's own texts.
struct AddressCase {
  std::string url;
  std::string normalised;  // empty: refused
  // Compared only for refused rows; accepted rows leave both empty.
  std::string window_text, app_window_text;
};

// An accepted address uses https and exactly the panel's host, with any port, user part or
// fragment kept. Normalising lowercases scheme and host but not the path, and percent-encodes
// spaces and non-ASCII text: U+0633 becomes %D8%B3. The uppercase row spells its host out, so it
// is tied to that host and not to the build setting.
std::vector<AddressCase> address_cases() {
  const std::string foreign = "foreign host refused";
  const std::string bad = "bad address";
  // The two refusals differ by whether the text parses as an absolute address. A bare path, an
  // empty string or https without a host is bad. Plain http, a subdomain, a longer host name or a
  // mailto address does parse, and is refused as foreign.
  return {
      {"https://" + host + "/app/battle?x=1", "https://" + host + "/app/battle?x=1", "", ""},
      {"https://" + host + ":8443/app/x", "https://" + host + ":8443/app/x", "", ""},
      {"HTTPS://" + std::string("APP.OMBEL.IR") + "/App", "https://app.ombel.ir/App", "", ""},
      {"https://user:pw@" + host + "/p#frag", "https://user:pw@" + host + "/p#frag", "", ""},
      {"https://" + host + "/a b/\u0633", "https://" + host + "/a%20b/%D8%B3", "", ""},
      {"http://" + host + "/app/x", "", "ombel_open_window: " + foreign, foreign},
      {"https://sub." + host + "/", "", "ombel_open_window: " + foreign, foreign},
      {"https://evil.example/", "", "ombel_open_window: " + foreign, foreign},
      {"https://" + host + ".evil.example/", "", "ombel_open_window: " + foreign, foreign},
      {"/app/timezone", "", "ombel_open_window: " + bad, bad},
      {"", "", "ombel_open_window: " + bad, bad},
      {"https://", "", "ombel_open_window: " + bad, bad},
      {"mailto:a@" + host, "", "ombel_open_window: " + foreign, foreign},
  };
}

TEST_F(OpenWindow, AddressRules) {
  int opened = 0;
  for (const auto& c : address_cases()) {
    // A fresh label is needed for each accepted row, since a taken one would only raise the old
    // window. The five accepted rows use 0 to 4; the refused rows after them all look for number
    // 5, which must not exist.
    const std::string label = "ombel-battle-" + std::to_string(opened);
    const auto result = open(c.url, label);
    if (c.normalised.empty()) {
      ASSERT_FALSE(result.has_value()) << c.url;
      EXPECT_EQ(result.error(), c.window_text) << c.url;
      EXPECT_EQ(app->fake_window(label), nullptr);
    } else {
      ASSERT_TRUE(result.has_value()) << c.url << ": " << result.error();
      auto window = app->fake_window(label);
      ASSERT_NE(window, nullptr) << c.url;
      EXPECT_EQ(window->settings().url.kind, framework::WindowUrl::Kind::external);
      EXPECT_EQ(window->settings().url.value, c.normalised);
      ++opened;
    }
  }
}

TEST_F(OpenWindow, NewWindowSettings) {
  ASSERT_TRUE(open("https://" + host + "/app/battle").has_value());
  auto game = app->fake_window("ombel-game");
  ASSERT_NE(game, nullptr);
  const auto& s = game->settings();
  EXPECT_EQ(s.title, "امبلک");
  EXPECT_EQ(s.inner_size, (framework::LogicalSize{1280, 800}));
  EXPECT_TRUE(s.focused);
  EXPECT_FALSE(s.maximized);
  EXPECT_TRUE(s.decorations);
  EXPECT_TRUE(s.drag_drop);
  EXPECT_FALSE(s.min_inner_size.has_value());
  // The script carries the panel address, not the address being opened.
  EXPECT_EQ(s.init_script, ombel::windows::window_init_script(panel));
  EXPECT_EQ(game->operations(), Ops{"set_focus"});

  // The window is found under the sanitised label, Battle2. An empty title is kept as given,
  // whereas an absent one gets the default, and 200x200 is raised to the opening floor.
  ASSERT_TRUE(open("https://" + host + "/x", "Battle #2!", "", 200, 200).has_value());
  auto second = app->fake_window("Battle2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->settings().title, "");
  EXPECT_EQ(second->settings().inner_size, (framework::LogicalSize{480, 360}));
}

TEST_F(OpenWindow, ATakenLabelIsOnlyBroughtForward) {
  ASSERT_TRUE(open("https://" + host + "/first", "ombel-battle-1", "First").has_value());
  auto first = app->fake_window("ombel-battle-1");
  // Drops the set_focus recorded when the window was created, so that only the second call's steps
  // remain.
  first->clear_operations();

  // The new address, title and size are all ignored once the label is found.
  ASSERT_TRUE(open("https://" + host + "/second", "ombel-battle-1", "Second", 500, 500));
  EXPECT_EQ(first->operations(), (Ops{"show", "set_focus"}));
  EXPECT_EQ(first->settings().title, "First");
  EXPECT_EQ(first->current_url(), "https://" + host + "/first");
  // The main window plus the one opened here: the second call added none.
  EXPECT_EQ(app->windows().size(), 2u);

  main->clear_operations();
  // A window that this command did not create is found by its label in the same way.
  ASSERT_TRUE(open("https://" + host + "/", "main"));
  EXPECT_EQ(main->operations(), (Ops{"show", "set_focus"}));

  // The address is judged first: a refused one brings nothing forward.
  main->clear_operations();
  EXPECT_FALSE(open("https://evil.example/", "main").has_value());
  EXPECT_TRUE(main->operations().empty());

  // Failures of bringing forward are not the caller's concern.
  first->fail_next("set_focus", "no focus");
  EXPECT_TRUE(open("https://" + host + "/", "ombel-battle-1").has_value());
}

TEST_F(OpenWindow, NoPanelAddress) {
  // Called directly because the fixture's helper passes the valid panel. The requested address is
  // acceptable in itself, so the error can only come from the panel.
  const auto result =
      ombel::windows::ombel_open_window(*app, "not a url", "https://" + host + "/", {}, {}, {}, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "ombel_open_window: no panel address");
}

TEST(OpenAppWindow, AddressRulesAndLaunch) {
  for (const auto& c : address_cases()) {
    // Collects what the launcher receives: nothing for a refused address, and exactly one
    // normalised address for an accepted one. The text is copied into a string, as the callback is
    // given only a view.
    std::vector<std::string> launched;
    const auto result = ombel::windows::ombel_open_app_window(
        panel, c.url, [&](std::string_view address) -> std::expected<void, std::string> {
          launched.emplace_back(address);
          return {};
        });
    if (c.normalised.empty()) {
      ASSERT_FALSE(result.has_value()) << c.url;
      EXPECT_EQ(result.error(), c.app_window_text) << c.url;
      EXPECT_TRUE(launched.empty()) << c.url;
    } else {
      ASSERT_TRUE(result.has_value()) << c.url << ": " << result.error();
      EXPECT_EQ(launched, std::vector<std::string>{c.normalised});
    }
  }
}

TEST(OpenAppWindow, FailuresAnswered) {
  // This launcher fails on every call, and its text must reach the caller without a prefix.
  auto fail = [](std::string_view) -> std::expected<void, std::string> {
    return std::unexpected(std::string("No such file or directory (os error 2)"));
  };
  auto result = ombel::windows::ombel_open_app_window(panel, "https://" + host + "/", fail);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");

  // With an empty panel address the answer is the command's own text and not the launcher's, so
  // the panel is checked before launching. Unlike this command's address refusals, this text
  // carries the command name.
  result = ombel::windows::ombel_open_app_window("", "https://" + host + "/", fail);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "ombel_open_app_window: no panel address");
}

}  // namespace
