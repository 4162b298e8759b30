// The sign-out watcher and focus handler over the framework's test double and a real sign-in
// directory.
#include "src/signin/signout_watch.h"

#include <gtest/gtest.h>

#include <thread>

#include "framework/testing/fake_app.h"
#include "src/signin/signin_switch.h"
#include "tests/unit/signin/signin_test_support.h"

namespace signin {
namespace {

using framework::testing::FakeApp;
using framework::testing::FakeWindow;
using namespace signin::testing;
using namespace std::chrono_literals;

// Drives the sign-out check with marker files the tests write and a fake window that records its
// operations. A marker stamp greater than LAST_SIGNED_OUT_AT makes the check clear the browsing
// data, then navigate to the start address; the stamp is taken over, so it acts once. Tests reach
// the check directly through check(), through the focus handler, and through start_signout_watch,
// which sets up both handler and thread. LAST_SIGNED_OUT_AT is shared by all of these and outlives
// a test, so the fixture resets it.
const std::string kStart = "https://app.ombel.ir/app/timezone?from=cli";
const std::string kSignedOutLine =
    "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";
// Must stay below kStart: strings of one file are constructed in order of definition, and this one
// reads kStart while being built.
const std::vector<std::string> kActed = {"clear_all_browsing_data", "navigate " + kStart};

class SignoutWatchTest : public ::testing::Test {
 protected:
  SignoutWatchTest() {
    app_ = FakeApp::create();
    main_ = app_->add_window("main", kStart);
    LAST_SIGNED_OUT_AT.store(0);
  }
  // Whether one check acted, and what it answered.
  std::pair<bool, bool> check(std::string_view start = kStart) {
    // Emptied first, so a non-empty list afterwards means this very call acted. The list is left
    // in place for the caller to compare with kActed.
    main_->clear_operations();
    const bool keep = check_signed_out_elsewhere(main_, start);
    return {!main_->operations().empty(), keep};
  }

  PrivateSigninDir dir_;
  std::shared_ptr<FakeApp> app_;
  std::shared_ptr<FakeWindow> main_;
};

TEST_F(SignoutWatchTest, ActsOncePerNewerStamp) {
  LogCapture log;
  EXPECT_EQ(check(), std::pair(false, true)) << "no marker";
  dir_.write_marker(1000);
  EXPECT_EQ(check(), std::pair(true, true)) << "newer stamp";
  EXPECT_EQ(main_->operations(), kActed);
  EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 1000);
  EXPECT_EQ(check(), std::pair(false, true)) << "same stamp";
  // 1000 was taken over above, so 999 is not newer and the value stays 1000.
  dir_.write_marker(999);
  EXPECT_EQ(check(), std::pair(false, true)) << "older stamp";
  dir_.write_marker(2000);
  EXPECT_EQ(check(), std::pair(true, true)) << "a second newer stamp";
  std::filesystem::remove(dir_.marker());
  EXPECT_EQ(check(), std::pair(false, true)) << "marker removed";
  EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 2000);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{kSignedOutLine, kSignedOutLine}));
}

TEST_F(SignoutWatchTest, NegativeStampsCompareSigned) {
  // -10 is greater than -50 and counts as newer; -20 is then below the -10 just taken over.
  // Compared by magnitude, the first stamp would be missed.
  LAST_SIGNED_OUT_AT.store(-50);
  dir_.write_marker(-10);
  EXPECT_EQ(check(), std::pair(true, true));
  dir_.write_marker(-20);
  EXPECT_EQ(check(), std::pair(false, true));
}

TEST_F(SignoutWatchTest, StartAddressThatDoesNotParseOnlyClears) {
  dir_.write_marker(1000);
  EXPECT_EQ(check("not a url"), std::pair(true, true));
  EXPECT_EQ(main_->operations(), std::vector<std::string>{"clear_all_browsing_data"});
}

TEST_F(SignoutWatchTest, FailedClearingStillNavigates) {
  dir_.write_marker(1000);
  main_->fail_next("clear_all_browsing_data", "engine refused");
  EXPECT_EQ(check(), std::pair(true, true));
  EXPECT_EQ(main_->current_url(), kStart);
}

TEST_F(SignoutWatchTest, RefusedNavigationEndsTheWatch) {
  dir_.write_marker(1000);
  main_->fail_next("navigate", "the window is closed");
  // Clearing comes before navigating, so the check has acted although it answers false, the answer
  // that ends the watch.
  EXPECT_EQ(check(), std::pair(true, false));
}

TEST_F(SignoutWatchTest, FocusHandlerChecksOnFocusGainOnly) {
  ASSERT_TRUE(main_->on_focus_changed(
      [this](bool focused) { on_window_focus_signin_check(main_, kStart, focused); }));
  dir_.write_marker(1000);
  // Losing focus must leave the stamp pending, or the gain that follows would find nothing newer.
  main_->set_focused(false);
  EXPECT_TRUE(main_->operations().empty());
  main_->set_focused(true);
  EXPECT_EQ(main_->operations(), kActed);
}

TEST_F(SignoutWatchTest, WatcherThreadAndFocusHandlerFromRegistration) {
  dir_.write_marker(500);
  // Equal to the marker, so the watch starts with nothing to act on.
  LAST_SIGNED_OUT_AT.store(500);
  start_signout_watch(main_, kStart);

  // The focus handler acts at once.
  dir_.write_marker(1000);
  main_->set_focused(true);
  EXPECT_EQ(main_->operations(), kActed);

  // The thread notices the next stamp on its own, within a period or so.
  main_->clear_operations();
  dir_.write_marker(2000);
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  // Waits for two operations because clearing and navigating are recorded one after the other; the
  // deadline keeps a dead thread from hanging the test.
  while (main_->operations().size() < 2 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(main_->operations(), kActed);
  EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 2000);

  // A window that refuses the navigation ends the thread: later stamps go unnoticed.
  main_->clear_operations();
  main_->fail_next("navigate", "the window is closed");
  dir_.write_marker(3000);
  while (LAST_SIGNED_OUT_AT.load() != 3000 && std::chrono::steady_clock::now() < give_up + 10s) {
    std::this_thread::sleep_for(50ms);
  }
  dir_.write_marker(4000);
  // Two periods give a thread that was still alive time to take over 4000.
  std::this_thread::sleep_for(signout_watch_period * 2);
  EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 3000);
}

}  // namespace
}  // namespace signin
