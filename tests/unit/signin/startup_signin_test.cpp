// The start-up hand-off against a real Secret Service (the suite runs inside with-keyring) and
// a real HTTPS sign-in service on loopback.
#include "src/signin/startup_signin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "build_settings.h"
#include "platform/credential_store.h"
#include "shared-signin/src/signin_client.h"
#include "src/signin/signin_switch.h"
#include "tests/support/https_test_server.h"
#include "tests/unit/signin/signin_test_support.h"

namespace signin {
namespace {

using test_support::HttpsTestServer;
using test_support::ScriptedReply;
using namespace signin::testing;

// Runs the start-up hand-off from stored record to first address. The stored refresh token is
// exchanged for a new pair, the rotated record is written back, and the new access token buys a
// ticket that goes into the session address. When a step fails, the start answers nothing and logs
// a single reason, which the tests compare together with the requests made and what the store
// holds afterwards. The credential store and LAST_SIGNED_OUT_AT outlive a test, so the fixture
// clears the store on both sides and tests that check the stamp set it first.
const std::string kOldRefresh = "OLD-refresh-0123456789";
// The low updated_at of 5 lets a rotated record be recognised by a greater one.
const std::string kOldRecord =
    R"({"v":1,"user_id":"u1","refresh_token":")" + kOldRefresh + R"(","updated_at":5})";
const std::string kNewRefresh = "NEW-refresh-0123456789abcdef";
const std::string kNewAccess = "NEW-access-token-42";
// Holds +, / and = on purpose: each must be percent-encoded in the session address, where a bare +
// could be read as a space.
const std::string kTicket = "TICKET-for-handoff+/=0123";
const std::string kRefreshPath = "/api/auth/refresh";
const std::string kTicketPath = "/api/sso/ticket";
const std::string kRefreshOk =
    R"({"token":")" + kNewAccess + R"(","refreshToken":")" + kNewRefresh + R"("})";
const std::string kTicketOk = R"({"ticket":")" + kTicket + R"("})";

// The credential's text as the store holds it, none when there is none.
std::optional<std::string> raw_credential() {
  // Reads the text without parsing it, so an entry that is not a valid record can be compared too.
  // A failed read and a missing entry both come back as nullopt.
  const auto identity = shared_signin::vault_identity();
  auto text = platform::credential_read(identity.service, identity.user);
  return text ? *text : std::nullopt;
}

class StartupSigninTest : public ::testing::Test {
 protected:
  StartupSigninTest() {
    // Unset, so that a value inherited from the environment cannot switch the hand-off off.
    env_.set("OMBEL_SHARED_SIGNIN", std::nullopt);
    clear_store();
  }
  ~StartupSigninTest() override { clear_store(); }

  // An empty origin means the test server, which lets table rows pass "" for the usual case.
  shared_signin::HttpTestOptions net(std::string origin = {}) const {
    return {.origin = origin.empty() ? server_.origin() : origin,
            .ca_file = server_.ca_file(),
            .resolve = {server_.resolve_entry()}};
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.path);
    return out;
  }

  shared_signin::testing::ScopedEnv env_;
  HttpsTestServer server_;
  PrivateSigninDir dir_;
};

// Kept means the same text as before the start, which includes a store that was empty and stayed
// empty.
enum class Stored { Kept, Rotated, Removed };

TEST_F(StartupSigninTest, HandOffOutcomes) {
  // Nothing listens on this port, so the connection fails and the test server sees no request.
  const std::string dead_origin =
      "https://127.0.0.1:" + std::to_string(test_support::unused_loopback_port());
  // A 401 or 403 from either request removes the record, while a 500, a lost connection or an
  // unusable reply leaves it for a later start. The rotated record is stored before the ticket is
  // requested, so a ticket 500 ends as Rotated but a refresh 500 as Kept. Both replies are
  // scripted even where one is not reached; the requests column shows where the start stopped.
  const struct {
    const char* name;
    std::string stored;  // empty: nothing stored
    bool lock_held_elsewhere;
    ScriptedReply refresh;
    ScriptedReply ticket;
    std::string origin;  // empty: the test server
    std::string reason;  // empty: handed off
    std::vector<std::string> requests;
    Stored after;
  } cases[] = {
      {"handed off",
       kOldRecord,
       false,
       ScriptedReply::ok(kRefreshOk),
       ScriptedReply::ok(kTicketOk),
       "",
       "",
       {kRefreshPath, kTicketPath},
       Stored::Rotated},
      {"no record",
       "",
       false,
       ScriptedReply::ok(kRefreshOk),
       ScriptedReply::ok(kTicketOk),
       "",
       "no-record",
       {},
       Stored::Kept},
      {"entry that does not parse",
       "{\"v\":1,",
       false,
       ScriptedReply::ok(kRefreshOk),
       ScriptedReply::ok(kTicketOk),
       "",
       "no-record",
       {},
       Stored::Kept},
      {"lock busy",
       kOldRecord,
       true,
       ScriptedReply::ok(kRefreshOk),
       ScriptedReply::ok(kTicketOk),
       "",
       "busy",
       {},
       Stored::Kept},
      {"refresh 401",
       kOldRecord,
       false,
       ScriptedReply::with(401, "{}"),
       ScriptedReply::ok(kTicketOk),
       "",
       "refused",
       {kRefreshPath},
       Stored::Removed},
      {"refresh 403",
       kOldRecord,
       false,
       ScriptedReply::with(403, "{}"),
       ScriptedReply::ok(kTicketOk),
       "",
       "refused",
       {kRefreshPath},
       Stored::Removed},
      {"refresh 500",
       kOldRecord,
       false,
       ScriptedReply::with(500, "{}"),
       ScriptedReply::ok(kTicketOk),
       "",
       "offline",
       {kRefreshPath},
       Stored::Kept},
      {"no connection",
       kOldRecord,
       false,
       ScriptedReply::ok(kRefreshOk),
       ScriptedReply::ok(kTicketOk),
       dead_origin,
       "offline",
       {},
       Stored::Kept},
      {"refresh reply without refreshToken",
       kOldRecord,
       false,
       ScriptedReply::ok(R"({"token":")" + kNewAccess + R"("})"),
       ScriptedReply::ok(kTicketOk),
       "",
       "offline",
       {kRefreshPath},
       Stored::Kept},
      {"new refresh token breaks the rules",
       kOldRecord,
       false,
       ScriptedReply::ok(R"({"token":"a","refreshToken":"has space 0123456789"})"),
       ScriptedReply::ok(kTicketOk),
       "",
       "no-vault",
       {kRefreshPath},
       Stored::Kept},
      {"ticket 403",
       kOldRecord,
       false,
       ScriptedReply::ok(kRefreshOk),
       ScriptedReply::with(403, "{}"),
       "",
       "refused",
       {kRefreshPath, kTicketPath},
       Stored::Removed},
      {"ticket 500",
       kOldRecord,
       false,
       ScriptedReply::ok(kRefreshOk),
       ScriptedReply::with(500, "{}"),
       "",
       "offline",
       {kRefreshPath, kTicketPath},
       Stored::Rotated},
      {"ticket bad reply",
       kOldRecord,
       false,
       ScriptedReply::ok(kRefreshOk),
       ScriptedReply::ok(R"({"ticket":"short"})"),
       "",
       "offline",
       {kRefreshPath, kTicketPath},
       Stored::Rotated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_store();
    if (!c.stored.empty()) store_text(c.stored);
    // Drops the lock file an earlier case may have left. It has to come before the marker and the
    // held lock are written, since both live in this directory.
    std::filesystem::remove_all(dir_.path());
    dir_.write_marker(1234);
    if (c.lock_held_elsewhere) dir_.hold_lock_elsewhere();
    server_.script(kRefreshPath, c.refresh);
    server_.script(kTicketPath, c.ticket);
    server_.clear_requests();
    // Back to 0, so that 1234 at the end can only come from this case's marker.
    LAST_SIGNED_OUT_AT.store(0);
    std::vector<bool> lock_at_log;
    LogCapture log([&](std::string_view) {
      // Notes whether the lock file exists at the moment of logging. The single false expected
      // below means one line was logged, with the lock not held at that point.
      lock_at_log.push_back(std::filesystem::exists(dir_.lock_file()));
    });

    const auto first = start_shared_signin(build_settings::panel_url, net(c.origin));

    if (c.reason.empty()) {
      // Decoded, next is /app/timezone?standalone=1&sv=1.0.0.13. Its own & is written as %26,
      // otherwise sv would become a parameter of the session address.
      EXPECT_EQ(first, std::string(build_settings::signin_origin) +
                           "/api/sso/session?ticket=TICKET-for-handoff%2B%2F%3D0123"
                           "&next=%2Fapp%2Ftimezone%3Fstandalone%3D1%26sv%3D1.0.0.13");
      EXPECT_EQ(log.lines(),
                std::vector<std::string>{"start: shared session \u2192 ticket hand-off"});
    } else {
      EXPECT_EQ(first, std::nullopt);
      EXPECT_EQ(log.lines(), std::vector<std::string>{"start: own sign-in (" + c.reason + ")"});
    }
    EXPECT_EQ(paths(), c.requests);
    if (c.requests.size() == 2) {
      // The rotated access token serves the ticket request and nothing else.
      EXPECT_EQ(server_.requests()[1].header("Authorization"), "Bearer " + kNewAccess);
    }
    if (!c.requests.empty()) {
      EXPECT_EQ(nlohmann::json::parse(server_.requests()[0].body).at("refreshToken"), kOldRefresh);
    }
    switch (c.after) {
      case Stored::Kept:
        // value_or("") makes an absent entry equal to the empty text that stands for nothing
        // stored.
        EXPECT_EQ(raw_credential().value_or(""), c.stored);
        break;
      case Stored::Removed:
        EXPECT_EQ(raw_credential(), std::nullopt);
        break;
      case Stored::Rotated: {
        auto record = shared_signin::read_shared_record(store_client());
        // The outer test catches a failed read, the inner one a missing record. A failure here
        // leaves the whole test, so later rows do not run.
        ASSERT_TRUE(record && *record);
        // The refresh reply carries no user id, so it has to be carried over from the old record.
        EXPECT_EQ((*record)->user_id, "u1");
        EXPECT_EQ((*record)->refresh_token, kNewRefresh);
        EXPECT_GT((*record)->updated_at, 5);
        break;
      }
    }
    // Taken over before the lock, whatever followed.
    EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), 1234);
    // With the lock held elsewhere, the other holder's file is still there when the line is
    // logged.
    if (!c.lock_held_elsewhere) {
      EXPECT_EQ(lock_at_log, std::vector<bool>{false});
    }
    for (const auto& line : log.lines()) {
      for (const std::string& secret : {kOldRefresh, kNewRefresh, kNewAccess, kTicket}) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
      }
    }
  }
}

TEST_F(StartupSigninTest, RefusedRecordIsGoneForTheNextStart) {
  store_text(kOldRecord);
  server_.script(kRefreshPath, ScriptedReply::with(401, "{}"));
  LogCapture log;
  EXPECT_EQ(start_shared_signin(build_settings::panel_url, net()), std::nullopt);
  EXPECT_EQ(start_shared_signin(build_settings::panel_url, net()), std::nullopt);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"start: own sign-in (refused)",
                                                   "start: own sign-in (no-record)"}));
}

TEST_F(StartupSigninTest, LockLostDuringTheRefreshLeavesTheRecordToTheNewHolder) {
  store_text(kOldRecord);
  // The two seconds leave the thief time to see the lock file, which it polls for every 5 ms,
  // delete it and take the lock before the reply arrives.
  server_.script(kRefreshPath, ScriptedReply::ok(kRefreshOk).delay_head(std::chrono::seconds(2)));
  server_.script(kTicketPath, ScriptedReply::ok(kTicketOk));
  // While the refresh runs, the lock goes to another holder (one that took it for abandoned),
  // which may be writing a record of its own: this start must not store its rotation over it.
  LockThief thief(dir_);
  LogCapture log;
  EXPECT_EQ(start_shared_signin(build_settings::panel_url, net()), std::nullopt);
  // Joins the thief's thread first. Without a completed theft, the checks below would prove
  // nothing about a lost lock.
  ASSERT_TRUE(thief.holds());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"start: own sign-in (busy)"});
  // The service has already handed out a new token, yet the old text stays, and no ticket request
  // follows.
  EXPECT_EQ(raw_credential(), kOldRecord);
  EXPECT_EQ(paths(), std::vector<std::string>{kRefreshPath});
  // This is the thief's lock file: a start that lost the lock must not delete it on its way out.
  EXPECT_TRUE(std::filesystem::exists(dir_.lock_file()));
}

TEST_F(StartupSigninTest, StoreFailingIsNoVault) {
  store_unreadable_credential();
  LogCapture log;
  // A read that fails is told apart from an empty store: the reason is no-vault, not no-record,
  // and nothing is sent.
  EXPECT_EQ(start_shared_signin(build_settings::panel_url, net()), std::nullopt);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"start: own sign-in (no-vault)"});
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(StartupSigninTest, NextTargetIsTheStartAddressPath) {
  store_text(kOldRecord);
  server_.script(kRefreshPath, ScriptedReply::ok(kRefreshOk));
  server_.script(kTicketPath, ScriptedReply::ok(kTicketOk));
  // Host and port are dropped and the leading // becomes a single /, because a browser would take
  // //x/y for a path on host x. Decoded, next is /x/y?q=a b#frag: the space is encoded once, as
  // %20, and the fragment is kept.
  const auto first = shared_signin_start("https://app.ombel.ir:8443//x/y?q=a b#frag", net());
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->ends_with("&next=%2Fx%2Fy%3Fq%3Da%20b%23frag")) << *first;
}

TEST_F(StartupSigninTest, SwitchedOffTouchesNothing) {
  store_text(kOldRecord);
  // The value with blanks around it must switch the hand-off off as well.
  for (const char* off : {"0", " 0 "}) {
    env_.set("OMBEL_SHARED_SIGNIN", off);
    // A value no marker supplied, so any write to it would show.
    LAST_SIGNED_OUT_AT.store(-7);
    LogCapture log;
    EXPECT_EQ(start_shared_signin(build_settings::panel_url, net()), std::nullopt);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"start: off"});
    EXPECT_EQ(LAST_SIGNED_OUT_AT.load(), -7);
  }
  // Taking the lock would have created the directory, so its absence shows the start stopped
  // before that.
  EXPECT_FALSE(std::filesystem::exists(dir_.path()));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(raw_credential(), kOldRecord);
}

}  // namespace
}  // namespace signin
