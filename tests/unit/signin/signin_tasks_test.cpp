// The three sign-in tasks against a real Secret Service (the suite runs inside with-keyring)
// and a real HTTPS sign-in service on loopback.
#include "src/signin/signin_tasks.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/https_test_server.h"
#include "tests/unit/signin/signin_test_support.h"

namespace signin {
namespace {

using test_support::HttpsTestServer;
using test_support::ScriptedReply;
using namespace signin::testing;

// User, token and time all differ from what the scripted service leads to, so a replaced record
// can't be mistaken for this one.
const std::string kOldRecord =
    R"({"v":1,"user_id":"old-user","refresh_token":"OLD-refresh-0123456789","updated_at":5})";
const std::string kTicket = "TICKET-from-service-0123";
const std::string kNewRefresh = "NEW-refresh-0123456789abcdef";
const std::string kExchangeAccess = "ACCESS-from-exchange-42";
// A mint calls the ticket path and then the exchange path, an adopt calls the exchange alone, and
// a forget calls the logout path at most.
const std::string kTicketPath = "/api/sso/ticket";
const std::string kExchangePath = "/api/sso/client-session";
const std::string kLogoutPath = "/api/auth/logout";

// Joins the text without escaping, so the arguments must hold no quotes or backslashes. The access
// token is included so that the log checks can look for it.
std::string exchange_body(std::string_view user, std::string_view refresh) {
  return R"({"user":{"id":")" + std::string(user) + R"("},"token":")" + kExchangeAccess +
         R"(","refreshToken":")" + std::string(refresh) + R"("})";
}

// Constants in one file are initialized in the order they are written, so these replies must stay
// below the strings they are built from.
const ScriptedReply kTicketOk = ScriptedReply::ok(R"({"ticket":")" + kTicket + R"("})");
const ScriptedReply kExchangeOk = ScriptedReply::ok(exchange_body("u1", kNewRefresh));

// One server, directory and store serve all rounds of a test, so each round has to reset what the
// one before it left behind.
class SigninTasksTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_store(); }

  shared_signin::HttpTestOptions net() const {
    return {.origin = server_.origin(),
            .ca_file = server_.ca_file(),
            .resolve = {server_.resolve_entry()}};
  }
  // Keeps the order of arrival, so comparing the list checks the sequence of requests as well as
  // which were sent.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.path);
    return out;
  }
  // A capture that also notes whether the lock file existed as each line was logged.
  LogCapture capture_noting_lock() {
    // Adds one entry per logged line, so a comparison with a single false proves both that one
    // line was logged and that the lock was gone by then. The callback holds `this`, so the
    // capture must not outlive the fixture.
    return LogCapture([this](std::string_view) {
      lock_at_log_.push_back(std::filesystem::exists(dir_.lock_file()));
    });
  }
  // No secret of the service or the page ever reaches the log.
  void expect_no_secret(const std::vector<std::string>& lines, std::string_view page_secret) {
    for (const auto& line : lines) {
      for (std::string_view secret : {std::string_view(kTicket), std::string_view(kNewRefresh),
                                      std::string_view(kExchangeAccess), page_secret}) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
      }
    }
  }

  HttpsTestServer server_;
  PrivateSigninDir dir_;
  std::vector<bool> lock_at_log_;
};

// One row for either writing task: the credential is the page's access token for a mint and the
// ticket for an adopt. An error in `result` is also the word expected in the log.
struct WriteCase {
  const char* name;
  std::string credential;
  bool lock_held_elsewhere;
  std::optional<ScriptedReply> ticket;    // none: the path answers 404
  std::optional<ScriptedReply> exchange;  // none: the path answers 404
  std::expected<bool, std::string> result;
  std::vector<std::string> requests;
  bool record_replaced;
};

const std::string kAccess = "ACCESS-from-page-7";
// This reply and the next are well formed but break the record's rules, so they end as "no-vault"
// after the exchange and not as "bad-reply".
const std::string kUserBad = exchange_body("bad user!", kNewRefresh);
const std::string kRefreshShort = exchange_body("u1", "short");
// Within the record's rules but longer than the store takes.
const std::string kTooLong = exchange_body(std::string(64, 'u'), std::string(4096, 'r'));

// The request lists show how far each case gets: a blank token or a busy lock sends nothing, a
// failed ticket call sends one request, and a failed exchange two. Statuses 401 and 403 become
// "refused", 429 and 500 "unavailable".
std::vector<WriteCase> mint_cases() {
  const auto fail = [](std::string token) { return std::unexpected(std::move(token)); };
  const std::vector<std::string> both = {kTicketPath, kExchangePath};
  return {
      {"success", kAccess, false, kTicketOk, kExchangeOk, true, both, true},
      {"leading white space kept", " \t" + kAccess, false, kTicketOk, kExchangeOk, true, both,
       true},
      {"blank token", " \t\r\n\u00a0", false, kTicketOk, kExchangeOk, fail("bad-token"), {}, false},
      {"empty token", "", false, kTicketOk, kExchangeOk, fail("bad-token"), {}, false},
      {"lock busy", kAccess, true, kTicketOk, kExchangeOk, fail("busy"), {}, false},
      {"ticket 401",
       kAccess,
       false,
       ScriptedReply::with(401, "{}"),
       kExchangeOk,
       fail("refused"),
       {kTicketPath},
       false},
      {"ticket 403",
       kAccess,
       false,
       ScriptedReply::with(403, "{}"),
       kExchangeOk,
       fail("refused"),
       {kTicketPath},
       false},
      {"ticket 500",
       kAccess,
       false,
       ScriptedReply::with(500, "{}"),
       kExchangeOk,
       fail("unavailable"),
       {kTicketPath},
       false},
      {"ticket bad reply",
       kAccess,
       false,
       ScriptedReply::ok(R"({"ticket":12})"),
       kExchangeOk,
       fail("bad-reply"),
       {kTicketPath},
       false},
      {"exchange 403", kAccess, false, kTicketOk, ScriptedReply::with(403, "{}"), fail("refused"),
       both, false},
      {"exchange 429", kAccess, false, kTicketOk, ScriptedReply::with(429, "{}"),
       fail("unavailable"), both, false},
      {"exchange bad reply", kAccess, false, kTicketOk, ScriptedReply::ok("{} trailing"),
       fail("bad-reply"), both, false},
      {"user id breaks rules", kAccess, false, kTicketOk, ScriptedReply::ok(kUserBad),
       fail("no-vault"), both, false},
      {"refresh token breaks rules", kAccess, false, kTicketOk, ScriptedReply::ok(kRefreshShort),
       fail("no-vault"), both, false},
      {"store refuses", kAccess, false, kTicketOk, ScriptedReply::ok(kTooLong), fail("no-vault"),
       both, false},
  };
}

TEST_F(SigninTasksTest, MintOutcomes) {
  for (const WriteCase& c : mint_cases()) {
    SCOPED_TRACE(c.name);
    store_text(kOldRecord);
    // Also removes a lock file left by the busy case, so this must come before the lock is taken
    // for the current round.
    std::filesystem::remove_all(dir_.path());
    if (c.lock_held_elsewhere) dir_.hold_lock_elsewhere();
    if (c.ticket) server_.script(kTicketPath, *c.ticket);
    if (c.exchange) server_.script(kExchangePath, *c.exchange);
    // Later checks read requests()[0], which must belong to this round.
    server_.clear_requests();
    lock_at_log_.clear();
    LogCapture log = capture_noting_lock();

    EXPECT_EQ(mint_task(dir_.path(), c.credential, net()), c.result);

    // Success logs a fixed phrase and a failure logs its error, so a 403 gives "mint: refused".
    // The test is on whether a value is present.
    const std::string token = c.result ? "shared record written" : c.result.error();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"mint: " + token});
    EXPECT_EQ(paths(), c.requests);
    if (!c.requests.empty()) {
      // The page's token goes out exactly as it came, white space included.
      EXPECT_EQ(server_.requests()[0].header("Authorization"), "Bearer " + c.credential);
    }
    if (c.record_replaced) {
      // Read back through the parser, since the new record carries the time of writing and its
      // full text can't be known in advance.
      auto record = shared_signin::read_shared_record(store_client());
      ASSERT_TRUE(record && *record);
      EXPECT_EQ((*record)->user_id, "u1");
      EXPECT_EQ((*record)->refresh_token, kNewRefresh);
      EXPECT_GT((*record)->updated_at, 5);
    } else {
      EXPECT_EQ(stored_record(), kOldRecord);
    }
    if (c.lock_held_elsewhere) {
      // A task that found the lock busy must leave the file alone, because it belongs to the other
      // holder.
      EXPECT_TRUE(std::filesystem::exists(dir_.lock_file()));
    } else {
      // Gone before the line was written, and no lock was ever taken for a blank token.
      EXPECT_EQ(lock_at_log_, std::vector<bool>{false});
      // The directory is created on the way to the lock, so it exists here exactly for the cases
      // that went on to send a request.
      EXPECT_EQ(std::filesystem::exists(dir_.path()), !c.requests.empty());
    }
    expect_no_secret(log.lines(), kAccess);
  }
}

// Adopt starts from a ticket it was given, so the ticket reply is empty in every row and only the
// exchange path is scripted.
TEST_F(SigninTasksTest, AdoptOutcomes) {
  const auto fail = [](std::string token) { return std::unexpected(std::move(token)); };
  const std::vector<std::string> exchange = {kExchangePath};
  const std::vector<WriteCase> cases = {
      {"success", kTicket, false, {}, kExchangeOk, true, exchange, true},
      {"ticket sent untrimmed", " " + kTicket + "\n", false, {}, kExchangeOk, true, exchange, true},
      {"empty ticket", "", false, {}, kExchangeOk, fail("bad-ticket"), {}, false},
      {"blank ticket", " \t", false, {}, kExchangeOk, fail("bad-ticket"), {}, false},
      {"lock busy", kTicket, true, {}, kExchangeOk, fail("busy"), {}, false},
      {"exchange 401",
       kTicket,
       false,
       {},
       ScriptedReply::with(401, "{}"),
       fail("refused"),
       exchange,
       false},
      {"exchange 404", kTicket, false, {}, {}, fail("unavailable"), exchange, false},
      {"exchange bad reply",
       kTicket,
       false,
       {},
       ScriptedReply::ok(R"({"user":{"id":7}})"),
       fail("bad-reply"),
       exchange,
       false},
      {"user id breaks rules",
       kTicket,
       false,
       {},
       ScriptedReply::ok(kUserBad),
       fail("no-vault"),
       exchange,
       false},
      {"store refuses",
       kTicket,
       false,
       {},
       ScriptedReply::ok(kTooLong),
       fail("no-vault"),
       exchange,
       false},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    store_text(kOldRecord);
    std::filesystem::remove_all(dir_.path());
    if (c.lock_held_elsewhere) dir_.hold_lock_elsewhere();
    // The 404 is set outright, because the same server has already been given other replies for
    // this path in earlier rounds.
    server_.script(kExchangePath, c.exchange ? *c.exchange : ScriptedReply::with(404, ""));
    server_.clear_requests();
    lock_at_log_.clear();
    LogCapture log = capture_noting_lock();

    EXPECT_EQ(adopt_task(dir_.path(), c.credential, net()), c.result);

    const std::string token = c.result ? "shared record written" : c.result.error();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"adopt: " + token});
    EXPECT_EQ(paths(), c.requests);
    if (!c.requests.empty()) {
      // The ticket travels inside a JSON body, so its white space must survive escaping: the
      // padded case has to parse back to the same leading space and trailing newline.
      EXPECT_EQ(nlohmann::json::parse(server_.requests()[0].body).at("ticket"), c.credential);
    }
    // Checks only that the text changed; the fields of a new record are compared in the mint test.
    EXPECT_EQ(stored_record().has_value() && *stored_record() != kOldRecord, c.record_replaced);
    if (!c.record_replaced) {
      EXPECT_EQ(stored_record(), kOldRecord);
    }
    // In the busy case the other holder's file is still there when the line is logged, so the
    // entry would be true.
    if (!c.lock_held_elsewhere) {
      EXPECT_EQ(lock_at_log_, std::vector<bool>{false});
    }
    expect_no_secret(log.lines(), kTicket);
  }
}

// Holding the lock at the start is not enough: the task has to check it again after the exchange.
// Here the exchange itself succeeds, yet the result is "busy" and the old record stays.
TEST_F(SigninTasksTest, AdoptWhoseLockIsTakenDuringTheExchangeWritesNothing) {
  store_text(kOldRecord);
  // The two-second delay keeps the task waiting on the network while the lock changes hands. The
  // reply is copied first because the shared constant must not change.
  server_.script(kExchangePath, ScriptedReply(kExchangeOk).delay_head(std::chrono::seconds(2)));
  LockThief thief(dir_);
  LogCapture log;
  EXPECT_EQ(adopt_task(dir_.path(), kTicket, net()), std::unexpected("busy"));
  // If the lock had never been taken over, the checks below would prove nothing about a stolen
  // lock.
  ASSERT_TRUE(thief.holds());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"adopt: busy"});
  EXPECT_EQ(stored_record(), kOldRecord);
  // The file now belongs to the thief, so the task must not delete it when it finishes.
  EXPECT_TRUE(std::filesystem::exists(dir_.lock_file()));
}

// The value tells whether a usable record was removed, and the marker is raised in either case.
// Text that does not parse is deleted too, but counts as no record and sends no logout. On an
// error no marker is raised.
TEST_F(SigninTasksTest, ForgetOutcomes) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    bool lock_held_elsewhere;
    std::expected<bool, std::string> result;
    std::string line;
    bool logout_sent;
    bool marker_raised;
  } cases[] = {
      {"record", [] { store_text(kOldRecord); }, false, true, "forget: record removed", true, true},
      {"no record", [] {}, false, false, "forget: no record", false, true},
      {"unreadable record text", [] { store_text("not json"); }, false, false, "forget: no record",
       false, true},
      {"lock busy", [] { store_text(kOldRecord); }, true, std::unexpected("busy"), "forget: busy",
       false, false},
      {"store fails on read", [] { store_unreadable_credential(); }, false,
       std::unexpected("no-vault"), "forget: no-vault", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear_store();
    c.arrange();
    std::filesystem::remove_all(dir_.path());
    if (c.lock_held_elsewhere) dir_.hold_lock_elsewhere();
    server_.script(kLogoutPath, ScriptedReply::ok("{}"));
    server_.clear_requests();
    lock_at_log_.clear();
    LogCapture log = capture_noting_lock();

    EXPECT_EQ(forget_task(dir_.path(), net()), c.result);

    EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
    EXPECT_EQ(paths(),
              c.logout_sent ? std::vector<std::string>{kLogoutPath} : std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::exists(dir_.marker()), c.marker_raised);
    // Tests for a value and not for true, so the cases that answer false are also checked for an
    // empty store.
    if (c.result) {
      EXPECT_EQ(stored_record(), std::nullopt);
    }
    if (!c.lock_held_elsewhere) {
      EXPECT_EQ(lock_at_log_, std::vector<bool>{false});
    }
    // The old refresh token takes the place of the page's secret here, as it is the one this task
    // reads from the store.
    expect_no_secret(log.lines(), "OLD-refresh-0123456789");
  }
  // The last case leaves an unreadable credential behind, and the fixture clears the store only
  // before a test.
  clear_store();
}

}  // namespace
}  // namespace signin
