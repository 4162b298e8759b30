// The sign-in page commands through the program's command table and trusted-caller check,
// against the framework's test double and a real Secret Service (the suite runs inside
// with-keyring). The device lock held elsewhere and
// blank credentials keep every case off the network; a dead proxy on loopback catches any
// request that would still go out.
#include "src/signin/signin_commands.h"

#include <gtest/gtest.h>

#include "build_settings.h"
#include "framework/testing/fake_app.h"
#include "shared-signin/src/signout_marker.h"
#include "src/main/command_table.h"
#include "src/main/trusted_caller.h"
#include "src/signin/signin_switch.h"
#include "tests/support/https_test_server.h"
#include "tests/unit/signin/signin_test_support.h"

namespace signin {
namespace {

using framework::testing::CapturedReply;
using framework::testing::FakeApp;
using framework::testing::FakeWindow;
using namespace signin::testing;

// Tests compare the stored text with this exact string, so even a rewrite that keeps the same
// meaning would count as a touched record.
const std::string kRecord =
    R"({"v":1,"user_id":"u1","refresh_token":"REFRESH-0123456789abcdef","updated_at":5})";
// Both windows of the fixture open here, so a refusal of the second one comes from its label and
// not from its address.
const std::string kPanelPage = std::string(build_settings::panel_url);

std::string reply_text(const CapturedReply& captured) {
  EXPECT_TRUE(captured.wait());
  auto reply = captured.reply();
  if (!reply) return "<none>";
  if (!*reply) return "error " + reply->error();
  return reply->value().dump();
}

// Wires the program's real invoke handler to a fake app with two windows. Members are destroyed in
// reverse order, so the windows and the app go before the directory and the environment they ran
// with.
class SigninCommandsTest : public ::testing::Test {
 protected:
  SigninCommandsTest() {
    env_.set("https_proxy",
             "http://127.0.0.1:" + std::to_string(test_support::unused_loopback_port()));
    // An exemption inherited from the surrounding environment could let a request go round the
    // dead proxy.
    env_.set("no_proxy", std::nullopt);
    // Unset counts as on, so each test starts with the switch on whatever the caller's environment
    // holds.
    env_.set("OMBEL_SHARED_SIGNIN", std::nullopt);
    framework::AppBuilder builder;
    builder.invoke_handler(ombel::handle_invoke);
    app_ = FakeApp::create(std::move(builder));
    main_ = app_->add_window("main", kPanelPage);
    other_ = app_->add_window("ombel-battle-1", kPanelPage);
    clear_store();
    // This stamp is global to the process, so a value left by an earlier test would break the
    // checks for 0 below.
    LAST_SIGNED_OUT_AT.store(0);
  }
  ~SigninCommandsTest() override { clear_store(); }

  // Calls the command from the window `label` and gives its answer as text.
  std::string call(std::string_view label, std::string_view command,
                   nlohmann::json args = nlohmann::json::object()) {
    // Goes through handle_invoke and waits for the answer, so what a command did can be checked as
    // soon as this returns.
    return reply_text(app_->call(label, std::string(command), std::move(args)));
  }

  shared_signin::testing::ScopedEnv env_;
  PrivateSigninDir dir_;
  std::shared_ptr<FakeApp> app_;
  std::shared_ptr<FakeWindow> main_;
  std::shared_ptr<FakeWindow> other_;
};

TEST_F(SigninCommandsTest, UntrustedCallersAreRefusedAndNothingIsTouched) {
  store_text(kRecord);
  LogCapture log;
  for (const char* command : {"ombel_signin_state", "ombel_signin_forget_here"}) {
    EXPECT_EQ(call("ombel-battle-1", command), "error no") << command;
  }
  // These two need well-formed arguments: a missing key is reported before the caller is checked,
  // and would hide the "error no" expected here.
  EXPECT_EQ(call("ombel-battle-1", "ombel_signin_mint", {{"access", "ACCESS-1"}}), "error no");
  EXPECT_EQ(call("ombel-battle-1", "ombel_signin_share", {{"ticket", "TICKET-1"}}), "error no");
  EXPECT_EQ(stored_record(), kRecord);
  // The directory appears only once a task takes the lock or raises the marker, so its absence
  // shows that the refusal came before either.
  EXPECT_FALSE(std::filesystem::exists(dir_.path()));
  EXPECT_TRUE(other_->operations().empty());
  EXPECT_TRUE(log.lines().empty());

  // Signing out everywhere is not limited to the application's own page.
  EXPECT_EQ(call("ombel-battle-1", "ombel_signin_forget"), "true");
  EXPECT_EQ(stored_record(), std::nullopt);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"forget: record removed"});
}

// The first and third cases call from the untrusted window and still get the argument error
// instead of "error no". The third passes `token` where `ticket` is wanted: the stray key is
// ignored and the missing one is named.
TEST_F(SigninCommandsTest, ArgumentsAreReadBeforeTheTrustedCallerCheck) {
  const struct {
    const char* label;
    const char* command;
    nlohmann::json args;
    std::string answer;
  } cases[] = {
      {"ombel-battle-1", "ombel_signin_mint", nlohmann::json::object(),
       "error invalid args `access` for command `ombel_signin_mint`: command "
       "ombel_signin_mint missing required key access"},
      {"main",
       "ombel_signin_mint",
       {{"access", 5}},
       "error invalid args `access` for command `ombel_signin_mint`: invalid type: integer `5`, "
       "expected a string"},
      {"ombel-battle-1",
       "ombel_signin_share",
       {{"token", "x"}},
       "error invalid args `ticket` for command `ombel_signin_share`: command "
       "ombel_signin_share missing required key ticket"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.label, c.command, c.args), c.answer) << c.command;
  }
}

// Only a single zero, once surrounding white space is trimmed, switches the sign-in off: "\t0\n"
// is off, while "00", "false" and the empty string are on. The byte \xff is not valid UTF-8 and
// also counts as on.
TEST_F(SigninCommandsTest, SwitchValues) {
  store_text(kRecord);
  const struct {
    std::optional<std::string> value;
    bool on;
  } cases[] = {{std::nullopt, true}, {"", true},       {"00", true},
               {"false", true},      {"off", true},    {"0", false},
               {" 0 ", false},       {"\t0\n", false}, {"\xff", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    env_.set("OMBEL_SHARED_SIGNIN", c.value);
    EXPECT_EQ(shared_signin_enabled(), c.on);
    // With the switch off the state is signed out even though the record is still in the store.
    EXPECT_EQ(call("main", "ombel_signin_state"),
              c.on ? R"({"signed_in":true})" : R"({"signed_in":false})");
    // A blank credential stops the task before the lock and the network.
    EXPECT_EQ(call("main", "ombel_signin_mint", {{"access", " "}}),
              c.on ? "error bad-token" : "false");
    // Switched off, the answer is a plain false and not "bad-ticket", so the switch is consulted
    // before the credential is looked at.
    EXPECT_EQ(call("main", "ombel_signin_share", {{"ticket", ""}}),
              c.on ? "error bad-ticket" : "false");
    EXPECT_EQ(stored_record(), kRecord);
  }
}

// The switch guards the shared record, the lock and the marker, but not this app's own cookies:
// forget_here still clears them and navigates.
TEST_F(SigninCommandsTest, SwitchedOffForgetHereStillClearsAndShowsThePanel) {
  store_text(kRecord);
  env_.set("OMBEL_SHARED_SIGNIN", "0");
  // Another path on the same host keeps the caller trusted; an untrusted address would answer
  // "error no" before anything was cleared.
  main_->set_current_url("https://app.ombel.ir/elsewhere");
  LogCapture log;
  EXPECT_EQ(call("main", "ombel_signin_forget_here"), "false");
  // Adds no window operation and no log line, so the lists below hold the traces of forget_here
  // alone.
  EXPECT_EQ(call("main", "ombel_signin_forget"), "false");
  EXPECT_EQ(stored_record(), kRecord);
  EXPECT_FALSE(std::filesystem::exists(dir_.path()));
  EXPECT_EQ(main_->operations(),
            (std::vector<std::string>{"clear_all_browsing_data", "navigate " + kPanelPage}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"forget: this app clears its cookies now"});
}

TEST_F(SigninCommandsTest, ForgetHereTakesOverItsOwnStampAndShowsThePanel) {
  main_->set_current_url("https://app.ombel.ir/app/other?x=1");
  // Makes the clearing fail once, to show that the navigation does not depend on it.
  main_->fail_next("clear_all_browsing_data", "engine refused");
  LogCapture log;
  // False means that there was no record to remove; the failed clearing does not show in the
  // answer.
  EXPECT_EQ(call("main", "ombel_signin_forget_here"), "false");
  const std::int64_t stamp = shared_signin::read_signed_out_at(dir_.path());
  EXPECT_GT(stamp, 0);
  // Taking the new stamp over keeps the focus check from treating this app's own sign-out as a
  // later one from elsewhere, which would clear and navigate a second time.
  EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), stamp);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"forget: no record",
                                                   "forget: this app clears its cookies now"}));
  // A failed clearing does not keep the window where it was.
  EXPECT_EQ(main_->operations(), (std::vector<std::string>{"clear_all_browsing_data (failed)",
                                                           "navigate " + kPanelPage}));
  EXPECT_EQ(main_->current_url(), kPanelPage);

  // The plain forget leaves the stamp for the watcher to act on.
  EXPECT_EQ(call("main", "ombel_signin_forget"), "false");
  // The marker must move strictly forward, even when two sign-outs follow each other closely, or
  // the second would go unnoticed.
  EXPECT_GT(shared_signin::read_signed_out_at(dir_.path()), stamp);
  EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), stamp);
}

// A busy lock stops forget_here before its window steps as well: the cookies, the page, the record
// and the stamp all stay as they were.
TEST_F(SigninCommandsTest, ForgetHereWithTheLockHeldElsewhereDoesNothingMore) {
  store_text(kRecord);
  dir_.hold_lock_elsewhere();
  LogCapture log;
  EXPECT_EQ(call("main", "ombel_signin_forget_here"), "error busy");
  EXPECT_EQ(call("main", "ombel_signin_forget"), "error busy");
  EXPECT_TRUE(main_->operations().empty());
  EXPECT_EQ(stored_record(), kRecord);
  EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"forget: busy", "forget: busy"}));
}

// Calls the command function directly with the real trust check. A record that is missing,
// malformed or unreadable reads as signed out, and a failing store does so too instead of giving
// an error.
TEST_F(SigninCommandsTest, StateReadsTheStore) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    bool signed_in;
  } cases[] = {
      {"record", [] { store_text(kRecord); }, true},
      {"no record", [] {}, false},
      {"text that does not parse", [] { store_text("{\"v\":1"); }, false},
      {"record breaking the rules",
       [] {
         store_text(R"({"v":2,"user_id":"u1",
        "refresh_token":"REFRESH-0123456789abcdef"})");
       },
       false},
      {"store fails", [] { store_unreadable_credential(); }, false},
  };
  for (const auto& c : cases) {
    // Without this the "no record" case would still find the record stored by the case before it.
    clear_store();
    c.arrange();
    auto answer = ombel_signin_state(main_, ombel::is_trusted_caller);
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ(answer->dump(), c.signed_in ? R"({"signed_in":true})" : R"({"signed_in":false})")
        << c.name;
  }
  // Reading takes no lock.
  EXPECT_FALSE(std::filesystem::exists(dir_.path()));
}

// Each command must answer once even if its task can't be started, or the page would wait for a
// reply that never comes.
TEST_F(SigninCommandsTest, WorkThatNeverRanAnswersWorker) {
  // The commands run, but their blocking pool is gone.
  framework::Runtime runtime;
  runtime.shutdown();
  std::vector<std::string> answers;
  const auto note = [&answers](framework::Reply answer) {
    answers.push_back(answer ? answer->dump() : "error " + answer.error());
  };
  ombel_signin_mint(runtime, main_, "ACCESS-1", ombel::is_trusted_caller, note);
  ombel_signin_share(runtime, main_, "TICKET-1", ombel::is_trusted_caller, note);
  ombel_signin_forget(runtime, note);
  ombel_signin_forget_here(runtime, main_, ombel::is_trusted_caller, note);
  // Read straight after the four calls without waiting, so each command has to give this answer
  // before it returns.
  EXPECT_EQ(answers, std::vector<std::string>(4, "error worker"));
  EXPECT_TRUE(main_->operations().empty());
}

TEST_F(SigninCommandsTest, TheMainWindowElsewhereIsNotTrusted) {
  main_->set_current_url("https://www.ombel.ir/app/timezone");
  EXPECT_EQ(call("main", "ombel_signin_state"), "error no");
  main_->set_current_url("https://app.ombel.ir:9443/other");
  EXPECT_EQ(call("main", "ombel_signin_state"), R"({"signed_in":false})");
}

// The window is looked up before the arguments are read: share gets no `ticket` here, yet answers
// with the window error and not with a missing key.
TEST_F(SigninCommandsTest, ACallWithoutItsWindowGetsTheFrameworkError) {
  for (const char* command : {"ombel_signin_state", "ombel_signin_mint", "ombel_signin_share",
                              "ombel_signin_forget_here"}) {
    auto [invoke, captured] = app_->make_invoke("gone", command, nlohmann::json{{"access", "a"}});
    // The handler returns true because it knows the command, although the command itself ends in
    // an error.
    ASSERT_TRUE(ombel::handle_invoke(invoke));
    EXPECT_EQ(reply_text(captured), "error the calling web view has no window") << command;
  }
}

}  // namespace
}  // namespace signin
