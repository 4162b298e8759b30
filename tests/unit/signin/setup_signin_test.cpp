// The setup step's part of the shared sign-in, over the framework's test double and a real
// Secret Service (the suite runs inside with-keyring): the stamp taken over at start-up, and
// the focus handler registered only with the switch on. Each case in its own process, since
// the watcher thread it starts lives as long as the process.
#include <gtest/gtest.h>

#include <thread>

#include "framework/testing/fake_app.h"
#include "src/main/setup.h"
#include "src/signin/signin_switch.h"
#include "tests/unit/signin/signin_test_support.h"

namespace signin {
namespace {

using framework::testing::FakeApp;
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

}  // namespace
}  // namespace signin
