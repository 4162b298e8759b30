// The command-line sign-in modes of the real program, run as another process, over a real
// Secret Service (the suite runs inside with-keyring), with no display. A dead proxy on
// loopback takes the sign-out request.
#include "src/signin/command_line_modes.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "shared-signin/src/signout_marker.h"
#include "tests/support/https_test_server.h"
#include "tests/unit/signin/signin_test_support.h"

namespace signin {
namespace {

using namespace signin::testing;

// Kept apart from the record so that the output of each run can be searched for the token alone.
const std::string kRefresh = "REFRESH-0123456789abcdef";
const std::string kRecord =
    R"({"v":1,"user_id":"u1","refresh_token":")" + kRefresh + R"(","updated_at":5})";

// "error", "none" or the stored record's text.
std::string record_state() {
  // The outer check is for a failed read, the inner one for an absent record. Keeping the two
  // apart lets a test see that a failing store still fails afterwards.
  auto record = shared_signin::read_shared_record(store_client());
  if (!record) return "error";
  return *record ? shared_signin::shared_record_to_json(**record) : "none";
}

// Arguments are compared whole and with letter case. With both flags present signin_state wins in
// either order, so such a run does not sign out. The first argument is not skipped: a lone
// "--ombel-signout" counts.
TEST(CommandLineMode, OnlyExactFlagsAnywhereCount) {
  using enum CommandLineMode;
  const struct {
    std::vector<std::string> args;
    std::optional<CommandLineMode> mode;
  } cases[] = {
      {{"prog"}, std::nullopt},
      {{"prog", "--ombel-signin-state"}, signin_state},
      {{"prog", "https://app.ombel.ir/x", "--ombel-signout"}, signout},
      {{"prog", "--ombel-signout", "--ombel-signin-state"}, signin_state},
      {{"prog", "--ombel-signin-state", "--ombel-signout"}, signin_state},
      {{"--ombel-signout"}, signout},
      {{"prog", "--OMBEL-SIGNOUT"}, std::nullopt},
      {{"prog", "--ombel-signout=1"}, std::nullopt},
      {{"prog", " --ombel-signin-state"}, std::nullopt},
      {{"prog", "-ombel-signout"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_line_mode(c.args), c.mode) << ::testing::PrintToString(c.args);
  }
}

// The program runs as a child process and takes its settings from the environment prepared here.
// The store is cleared before and after each test, since it outlives both processes.
class CommandLineModesTest : public ::testing::Test {
 protected:
  CommandLineModesTest() {
    // Nothing listens on this port, so the sign-out request fails quickly and stays on the
    // machine. The sign-out rows still expect code 0: success does not depend on the service
    // answering.
    env_.set("https_proxy",
             "http://127.0.0.1:" + std::to_string(test_support::unused_loopback_port()));
    // An inherited no_proxy could exempt the host and let the request go past the dead proxy.
    env_.set("no_proxy", std::nullopt);
    env_.set("OMBEL_SHARED_SIGNIN", std::nullopt);
    clear_store();
  }
  ~CommandLineModesTest() override { clear_store(); }

  shared_signin::testing::ScopedEnv env_;
  PrivateSigninDir dir_;
};

// The state mode exits with 0 even when the store fails, and then reports "signed out". A failed
// sign-out writes to the error stream, exits with 2 and leaves both the record and the marker as
// they were.
TEST_F(CommandLineModesTest, LinesAndExitCodes) {
  // Kept means the same state as before the run, which may also be "none" or "error"; Removed
  // means "none", even if there was no record to begin with.
  enum class After { Kept, Removed };
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> flags;
    // nullopt unsets the variable. The rows with "0" expect the same results as those without it:
    // the switch does not affect these modes.
    std::optional<std::string> switch_value;
    std::string out;
    std::string err;
    int code;
    After after;
    // A sign-out that succeeds raises the marker even when it found no record.
    bool marker_raised;
  } cases[] = {
      {"state signed in",
       [] { store_text(kRecord); },
       {"--ombel-signin-state"},
       std::nullopt,
       "shared sign-in: signed in\n",
       "",
       0,
       After::Kept,
       false},
      {"state signed out",
       [] {},
       {"--ombel-signin-state"},
       std::nullopt,
       "shared sign-in: signed out\n",
       "",
       0,
       After::Kept,
       false},
      {"state with an unreadable record",
       [] { store_text("[1,\"u1\"]"); },
       {"--ombel-signin-state"},
       std::nullopt,
       "shared sign-in: signed out\n",
       "",
       0,
       After::Kept,
       false},
      {"state when the store fails",
       [] { store_unreadable_credential(); },
       {"--ombel-signin-state"},
       std::nullopt,
       "shared sign-in: signed out\n",
       "",
       0,
       After::Kept,
       false},
      {"state with the switch off",
       [] { store_text(kRecord); },
       {"--ombel-signin-state"},
       "0",
       "shared sign-in: signed in\n",
       "",
       0,
       After::Kept,
       false},
      {"sign-out with a record",
       [] { store_text(kRecord); },
       {"--ombel-signout"},
       std::nullopt,
       "shared sign-in: signed out (record removed)\n",
       "",
       0,
       After::Removed,
       true},
      {"sign-out without a record",
       [] {},
       {"--ombel-signout"},
       std::nullopt,
       "shared sign-in: signed out (no record)\n",
       "",
       0,
       After::Removed,
       true},
      {"sign-out with the switch off",
       [] { store_text(kRecord); },
       {"--ombel-signout"},
       "0",
       "shared sign-in: signed out (record removed)\n",
       "",
       0,
       After::Removed,
       true},
      {"sign-out with the lock held elsewhere",
       [] { store_text(kRecord); },
       {"--ombel-signout"},
       std::nullopt,
       "",
       "shared sign-in: sign-out failed (busy)\n",
       2,
       After::Kept,
       false},
      {"sign-out when the store fails",
       [] { store_unreadable_credential(); },
       {"--ombel-signout"},
       std::nullopt,
       "",
       "shared sign-in: sign-out failed (no-vault)\n",
       2,
       After::Kept,
       false},
      {"both flags, sign-out first",
       [] { store_text(kRecord); },
       {"--ombel-signout", "--ombel-signin-state"},
       std::nullopt,
       "shared sign-in: signed in\n",
       "",
       0,
       After::Kept,
       false},
      {"both flags, state first",
       [] { store_text(kRecord); },
       {"--ombel-signin-state", "--ombel-signout"},
       std::nullopt,
       "shared sign-in: signed in\n",
       "",
       0,
       After::Kept,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_store();
    c.arrange();
    // Drops the marker an earlier row raised. This has to come before the lock is taken, or the
    // lock would be removed along with the directory.
    std::filesystem::remove_all(dir_.path());
    // The row is recognised by its name, so "lock held" must stay in that text; otherwise the
    // program would find the lock free and sign out.
    if (std::string(c.name).find("lock held") != std::string::npos) dir_.hold_lock_elsewhere();
    env_.set("OMBEL_SHARED_SIGNIN", c.switch_value);
    // Read after the row is arranged and before the program starts. For the failing store it is
    // "error", so Kept there checks that the unreadable credential was not deleted.
    const std::string before = record_state();

    auto run = platform::run_and_capture({.program = SIGNIN_PROGRAM, .args = c.flags});

    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->out, c.out);
    EXPECT_EQ(run->err, c.err);
    EXPECT_EQ(run->status.code, c.code);
    const auto after = record_state();
    EXPECT_EQ(after, c.after == After::Removed ? "none" : before);
    // A missing marker reads as 0, so a time above 0 means that it was raised.
    EXPECT_EQ(shared_signin::read_signed_out_at(dir_.path()) > 0, c.marker_raised);
    // The refresh token must not show up in either stream, whatever the outcome.
    EXPECT_EQ((run->out + run->err).find(kRefresh), std::string::npos);
  }
}

// The second process knows only what the first one left behind, so the removal must be complete by
// the time the sign-out exits.
TEST_F(CommandLineModesTest, StateRightAfterSignOut) {
  store_text(kRecord);
  auto out = platform::run_and_capture({.program = SIGNIN_PROGRAM, .args = {"--ombel-signout"}});
  ASSERT_TRUE(out && out->status.code == 0);
  auto state =
      platform::run_and_capture({.program = SIGNIN_PROGRAM, .args = {"--ombel-signin-state"}});
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->out, "shared sign-in: signed out\n");
}

}  // namespace
}  // namespace signin
