// The setup step's part of the shared sign-in, over the framework's test double and a real
// Secret Service (the suite runs inside with-keyring): the stamp taken over at start-up, and
// the focus handler registered only with the switch on. Each case in its own process, since
// the watcher thread it starts lives as long as the process.
#include <gtest/gtest.h>

#include <thread>

#include "framework/testing/fake_app.h"
#include "src/main/downloads/download_slots.h"
#include "src/main/setup.h"
#include "src/main/startup/start_address.h"
#include "src/signin/signin_switch.h"
#include "tests/unit/signin/signin_test_support.h"
#include "weburl/url.h"

namespace signin {
namespace {

using framework::testing::FakeApp;
using ombel::downloads::PulvikSlot;
using ombel::downloads::UpdateSlot;
using ombel::startup::PANEL_URL;
using namespace signin::testing;

const std::string kStart = "https://app.ombel.ir/app/timezone?from=cli";

// Runs the setup step once; gives the app and the sign-in lines it logged.
std::pair<std::shared_ptr<FakeApp>, std::vector<std::string>> run_setup() {
  LogCapture log;
  framework::AppBuilder builder;
  builder.setup([](const framework::AppHandle& app) {
    return ombel::setup_app(app, {.title = "World Clock", .start_url = kStart},
                            {"io.ombel.desktop.timezone", std::nullopt, "Ombel-timezone"});
  });
  auto app = FakeApp::create(std::move(builder));
  app->run();
  return {app, log.lines()};
}

class SetupSigninTest : public ::testing::Test {
 protected:
  SetupSigninTest() {
    env_.set("PATH", "/nonexistent");  // no `reg`: no recorded language
    clear_store();
    dir_.write_marker(1000);
  }
  shared_signin::testing::ScopedEnv env_;
  PrivateSigninDir dir_;
};

TEST_F(SetupSigninTest, SwitchedOnTakesTheStampOverAndChecksAtFocus) {
  env_.set("OMBEL_SHARED_SIGNIN", std::nullopt);
  auto [app, lines] = run_setup();
  EXPECT_EQ(lines, std::vector<std::string>{"start: own sign-in (no-record)"});
  EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 1000);
  auto main = app->fake_window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->settings().url.value, kStart);

  // The sign-out from before the start is not acted on; a later one is, at the next focus.
  main->set_focused(true);
  EXPECT_TRUE(main->operations().empty());
  dir_.write_marker(2000);
  main->set_focused(false);
  main->set_focused(true);
  EXPECT_EQ(main->operations(),
            (std::vector<std::string>{"clear_all_browsing_data", "navigate " + kStart}));
}

TEST_F(SetupSigninTest, SwitchedOffRegistersNothing) {
  env_.set("OMBEL_SHARED_SIGNIN", "0");
  auto [app, lines] = run_setup();
  EXPECT_EQ(lines, std::vector<std::string>{"start: off"});
  EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 0);
  // Turning the switch on later changes nothing for this process.
  env_.set("OMBEL_SHARED_SIGNIN", std::nullopt);
  dir_.write_marker(2000);
  auto main = app->fake_window("main");
  ASSERT_TRUE(main);
  main->set_focused(true);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_TRUE(main->operations().empty());
}

TEST_F(SetupSigninTest, TheHandOffRunsBesideTheWarmUpOnceTheSlotsAreThereBeforeTheWindow) {
  env_.set("OMBEL_SHARED_SIGNIN", std::nullopt);
  std::shared_ptr<FakeApp> app;
  bool slots = false;
  std::vector<std::string> windows;
  std::size_t warm_ups = 0;
  std::thread::id logged_on;
  LogCapture log([&](std::string_view) {
    slots = app->state<UpdateSlot>() && app->state<PulvikSlot>();
    for (const auto& window : app->windows()) windows.push_back(window->label());
    warm_ups = app->warm_ups().size();
    logged_on = std::this_thread::get_id();
  });
  std::thread::id setup_on;
  framework::AppBuilder builder;
  builder.setup([&](const framework::AppHandle& handle) {
    setup_on = std::this_thread::get_id();
    return ombel::setup_app(handle, {.title = "World Clock", .start_url = kStart},
                            {"io.ombel.desktop.timezone", std::nullopt, "Ombel-timezone"});
  });
  app = FakeApp::create(std::move(builder));
  app->run();

  EXPECT_EQ(log.lines(), std::vector<std::string>{"start: own sign-in (no-record)"});
  EXPECT_TRUE(slots);
  EXPECT_TRUE(windows.empty());
  EXPECT_EQ(warm_ups, 1u);
  EXPECT_NE(logged_on, setup_on);
  // One warm-up, for the panel's host, before any window existed.
  ASSERT_EQ(app->warm_ups().size(), 1u);
  EXPECT_EQ(app->warm_ups()[0].settings.first_host,
            weburl::parse(ombel::startup::PANEL_URL).value().hostname());
  EXPECT_TRUE(app->warm_ups()[0].windows_then.empty());
  EXPECT_TRUE(app->fake_window("main"));
}

}  // namespace
}  // namespace signin
