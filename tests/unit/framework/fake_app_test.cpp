/*
 * Checks the behaviour of `FakeApp` and its windows that other tests build on. An app is created,
 * with or without a builder holding a set-up step, and windows come from that step, from
 * `create_window` or from `add_window`. The fakes keep what was done to them, such as window
 * operations, loaded HTML, emitted events and exit requests, and the tests read those records
 * back. Failures can be ordered in advance, so that the error paths of callers can be reached.
 */
#include "framework/testing/fake_app.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

using testing::FakeApp;

TEST(FakeApp, SetupStepRunsOnceAndCreatesWindows) {
  int runs = 0;
  AppBuilder builder;
  // The step is a lambda that counts through a reference, so `runs` has to outlive the app's runs.
  // Both `run()` calls below return 0, yet the count stays at 1.
  builder.setup([&](const AppHandle& app) -> Status {
    ++runs;
    auto window = app->create_window(WindowSettings{
        .label = "main",
        .url = WindowUrl::local("index.html"),
        .title = "World Clock",
        .inner_size = {1280, 800},
        .min_inner_size = LogicalSize{480, 360},
        .maximized = true,
        .drag_drop = false,
    });
    // The window's error is passed on as the step's own; an empty `Status` means success.
    if (!window) return std::unexpected(window.error());
    return {};
  });
  auto app = FakeApp::create(std::move(builder));
  EXPECT_EQ(app->run(), 0);
  EXPECT_EQ(app->run(), 0);
  EXPECT_EQ(runs, 1);
  auto main = app->fake_window("main");
  ASSERT_TRUE(main);
  // The relative path given in the settings has become a full local address.
  EXPECT_EQ(main->current_url(), "ombel-app://localhost/index.html");
  EXPECT_EQ(main->title().value(), "World Clock");
  EXPECT_TRUE(main->is_maximized().value());
  EXPECT_FALSE(main->settings().drag_drop);
  EXPECT_EQ(app->get_window("main"), main);
  EXPECT_EQ(app->get_window("other"), nullptr);
}

TEST(FakeApp, FailedSetupStepIsReportedWithThePrefix) {
  AppBuilder builder;
  builder.setup([](const AppHandle&) -> Status { return std::unexpected("no window"); });
  auto app = FakeApp::create(std::move(builder));
  EXPECT_EQ(app->run(), 1);
  // The step's own text follows the fixed prefix, and `run()` turns the failure into exit code 1.
  EXPECT_EQ(app->setup_error(), "Failed to setup app: no window");
}

TEST(FakeApp, LabelsAreUniqueAndChecked) {
  auto app = FakeApp::create();
  ASSERT_TRUE(app->create_window(WindowSettings{.label = "private-1"}));
  auto again = app->create_window(WindowSettings{.label = "private-1"});
  // The second window is refused while the first still holds the label. An empty label and one
  // with a space are refused as well, but hyphens and digits are allowed.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "a window with the label `private-1` already exists");
  EXPECT_FALSE(app->create_window(WindowSettings{.label = ""}));
  EXPECT_FALSE(app->create_window(WindowSettings{.label = "two words"}));
  auto external = app->create_window(WindowSettings{
      .label = "ombel-battle-1", .url = WindowUrl::external("https://app.example/x")});
  ASSERT_TRUE(external);
  EXPECT_EQ((*external)->current_url(), "https://app.example/x");
  // A closed window's label is free again.
  ASSERT_TRUE((*external)->close());
  EXPECT_EQ(app->get_window("ombel-battle-1"), nullptr);
  EXPECT_TRUE(app->create_window(WindowSettings{.label = "ombel-battle-1"}));
}

TEST(FakeApp, RecordsWindowOperationsAndFailures) {
  auto app = FakeApp::create();
  auto window = app->add_window("main", "https://app.example/");
  ASSERT_TRUE(window->set_fullscreen(false));
  ASSERT_TRUE(window->unmaximize());
  ASSERT_TRUE(window->set_inner_size(1280, 800.5));
  ASSERT_TRUE(window->center());
  // The ordered failure is used up by one call: the first `set_decorations` fails with this text,
  // and the same call right after it succeeds.
  window->fail_next("set_decorations", "cannot");
  auto failed = window->set_decorations(false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot");
  ASSERT_TRUE(window->set_decorations(false));
  EXPECT_FALSE(window->is_decorated().value());
  ASSERT_TRUE(window->navigate("https://app.example/next"));
  ASSERT_TRUE(window->close());
  // Failed operations are logged too, with a mark, in call order. Sizes are written without
  // needless decimals: 1280 and 800.5 give `1280x800.5`.
  EXPECT_EQ(
      window->operations(),
      (std::vector<std::string>{"set_fullscreen false", "unmaximize", "set_inner_size 1280x800.5",
                                "center", "set_decorations false (failed)", "set_decorations false",
                                "navigate https://app.example/next", "close"}));
  // The address can still be read after closing, while operations such as `show` are refused.
  EXPECT_EQ(window->current_url(), "https://app.example/next");
  EXPECT_EQ(window->show().error(), "the window is closed");
}

TEST(FakeApp, FocusHandlersAndNativeWebview) {
  auto app = FakeApp::create();
  auto window = app->add_window("main", "https://app.example/");
  std::vector<bool> focus;
  ASSERT_TRUE(window->on_focus_changed([&](bool focused) { focus.push_back(focused); }));
  window->set_focused(true);
  window->set_focused(false);
  EXPECT_EQ(focus, (std::vector<bool>{true, false}));

  std::vector<int> statuses;
  // The inner handler keeps a reference to `native` after this callback has returned. That works
  // because `window` is held until the end of the test, past the last completed navigation.
  ASSERT_TRUE(window->with_native([&](NativeWebview& native) {
    native.set_builtin_error_page_enabled(false);
    native.add_navigation_completed([&](const NavigationCompleted& done) {
      statuses.push_back(done.web_error_status);
      if (!done.is_success) native.load_html("<p>offline</p>");
    });
  }));
  // Both results reach the handler, so both status values are recorded, but only the failed one
  // loads the offline page. That is why `loaded_html` has a single entry.
  window->native().complete_navigation({.is_success = true, .web_error_status = 0});
  window->native().complete_navigation({.is_success = false, .web_error_status = 13});
  EXPECT_EQ(window->native().builtin_error_page_enabled(), false);
  EXPECT_EQ(statuses, (std::vector<int>{0, 13}));
  EXPECT_EQ(window->native().loaded_html(), std::vector<std::string>{"<p>offline</p>"});
}

TEST(FakeApp, ExitRequestsAndCleanUp) {
  auto app = FakeApp::create();
  EXPECT_TRUE(app->request_exit(0));
  app->set_loop_running(false);
  // With the loop stopped, the request is refused and also not recorded, so the list below holds 0
  // but not 3. The clean-up still counts.
  EXPECT_FALSE(app->request_exit(3));
  EXPECT_FALSE(app->run_on_main([] {}));
  app->cleanup_before_exit();
  EXPECT_EQ(app->exit_requests(), std::vector<int>{0});
  EXPECT_EQ(app->cleanups(), 1);
}

TEST(FakeApp, FailingEmitsForCallersThatIgnoreThem) {
  auto app = FakeApp::create();
  app->fail_emits("no loop");
  EXPECT_EQ(app->emit("tick", 1).error(), "no loop");
  // An empty optional lifts the failure. The one recorded event is the second emit, so a failed
  // emit leaves no record.
  app->fail_emits(std::nullopt);
  EXPECT_TRUE(app->emit("tick", 1));
  EXPECT_EQ(app->emitted().size(), 1u);
}

}  // namespace
}  // namespace framework
