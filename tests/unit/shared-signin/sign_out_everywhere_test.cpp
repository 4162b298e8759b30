// sign_out_everywhere against a real Secret Service (with-keyring) and a real HTTPS sign-in
// service on loopback.
#include "shared-signin/src/sign_out_everywhere.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/credential_store.h"
#include "shared-signin/src/device_lock.h"
#include "shared-signin/src/shared_record.h"
#include "shared-signin/src/signout_marker.h"
#include "shared-signin/src/vault.h"
#include "tests/support/https_test_server.h"

namespace shared_signin {
namespace {

namespace fs = std::filesystem;
using test_support::HttpsTestServer;
using test_support::ScriptedReply;

// The token has '/', '+' and '=' but nothing JSON must escape, so the body checks can paste it in
// unchanged.
const std::string kToken = "shared-refresh-token/0123+=";
const std::string kRecordText =
    R"({"v":1,"user_id":"u1","refresh_token":")" + kToken + R"(","updated_at":1})";

// Each test gets its own server and directory, but the vault entry is one shared slot in the real
// credential store. SetUp and TearDown both empty it, so a record left by an aborted run can't
// leak into the next test.
class SignOutEverywhereTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path holds the process id and the test name, so parallel runs don't share a directory.
    // SetUp leaves it uncreated: write_marker or the code under test has to make it.
    dir_ = fs::path(::testing::TempDir()) /
           ("signout-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    ASSERT_TRUE(vault_delete(vault_identity()));
  }
  void TearDown() override {
    fs::remove_all(dir_);
    ASSERT_TRUE(vault_delete(vault_identity()));
  }

  // The unreachable variant changes only the origin, to a loopback port where nothing listens. The
  // CA file and resolve entry stay the same, so the refused connection is the one difference
  // between the two.
  SigninClient client(bool reachable = true) const {
    const std::string origin =
        reachable ? server_.origin()
                  : "https://127.0.0.1:" + std::to_string(test_support::unused_loopback_port());
    return new_signin_client(dir_, signin_http_client({.origin = origin,
                                                       .ca_file = server_.ca_file(),
                                                       .resolve = {server_.resolve_entry()}}));
  }
  // Reads the credential store directly instead of through the vault functions, which also pins
  // the service and account names of the entry. An absent entry and a failed read both come back
  // as nullopt.
  static std::optional<std::string> stored() {
    auto r = platform::credential_read("ir.ombel.desktop.signin", "shared");
    return r ? *r : std::nullopt;
  }
  // Writes the text exactly as given, so a test can plant junk. The temporary stream closes at the
  // end of the statement, so the file is complete on return.
  void write_marker(const std::string& text) const {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "signed-out-at") << text;
  }
  std::size_t logout_requests() const {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path == "/api/auth/logout";
    return n;
  }

  HttpsTestServer server_;
  fs::path dir_;
};

// Whatever was stored and whatever the service answers, the call succeeds, the vault ends up empty
// and a new stamp is in the marker. Only the returned bool and the logout request differ from case
// to case.
TEST_F(SignOutEverywhereTest, OutcomesByStoredRecordAndServiceAnswer) {
  // Milliseconds, like now_ms(). It lies ahead of the clock, so the new stamp has to come from the
  // old marker and not from the time.
  constexpr std::int64_t kFuture = 4'102'444'800'000;  // 2100-01-01
  const struct {
    const char* name;
    std::optional<std::string> stored;
    int status;  // 0: service unreachable
    std::optional<std::string> marker;
    // The expected return value: true only for a record that parses and keeps the rules. The
    // unparsable and "v":2 records are deleted as well, but report false.
    bool removed;
    // Whether the logout request reaches the test server. With no service it is false while
    // removed stays true: the local sign-out doesn't depend on the request.
    bool request;
  } cases[] = {
      {"no record", {}, 200, {}, false, false},
      {"unparsable record", "not a record", 200, {}, false, false},
      {"record breaking the rules",
       R"({"v":2,"user_id":"u1","refresh_token":")" + kToken + "\"}",
       200,
       {},
       false,
       false},
      {"record, service signs out", kRecordText, 200, {}, true, true},
      {"record, service refuses", kRecordText, 401, {}, true, true},
      {"record, service fails", kRecordText, 500, {}, true, true},
      {"record, no service", kRecordText, 0, {}, true, false},
      {"marker ahead of the clock", kRecordText, 200, std::to_string(kFuture), true, true},
      {"marker at the largest stamp", {}, 200, "9223372036854775807", false, false},
      {"unreadable marker", {}, 200, "junk", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the marker of one case would be the previous stamp of the next. The vault isn't
    // cleared here, because each call is expected to have emptied it.
    fs::remove_all(dir_);
    server_.clear_requests();
    server_.script("/api/auth/logout", ScriptedReply::with(c.status, "{}"));
    if (c.stored) {
      ASSERT_TRUE(vault_write(vault_identity(), *c.stored));
    }
    if (c.marker) write_marker(*c.marker);
    // Has to be read before the call, which overwrites the marker. A missing marker and "junk"
    // both read as 0, so those cases end in the clock branch below.
    const auto previous = read_signed_out_at(dir_);

    // The two clock readings bracket the call, so its stamp can be checked without a fixed clock.
    const auto before = now_ms();
    auto result = sign_out_everywhere(client(c.status != 0));
    const auto after = now_ms();

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.removed);
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(logout_requests(), c.request ? 1u : 0u);
    if (c.request) {
      EXPECT_EQ(server_.requests().back().body,
                R"({"everywhere":true,"refreshToken":")" + kToken + R"("})");
    }
    const auto stamp = read_signed_out_at(dir_);
    // Tested first because previous + 1 would overflow here. The largest stamp stays as it is;
    // 4102444800000 becomes 4102444800001; a previous 0 gives a stamp between before and after.
    if (previous == INT64_MAX) {
      EXPECT_EQ(stamp, INT64_MAX);
    } else if (previous >= before) {
      EXPECT_EQ(stamp, previous + 1);
    } else {
      EXPECT_GE(stamp, before);
      EXPECT_LE(stamp, after);
    }
    EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
  }
}

// The lock is taken before anything else happens: when it can't be had, no request goes out and
// both the record and the marker keep their values.
TEST_F(SignOutEverywhereTest, LockHeldElsewhereChangesNothing) {
  ASSERT_TRUE(vault_write(vault_identity(), kRecordText));
  // This also creates dir_, which the lock file written next needs.
  write_marker("17\n");
  // Another process's fresh lock for the whole wait.
  std::ofstream(dir_ / "device.lock") << "1\n";
  auto result = sign_out_everywhere(client());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), SigninError::busy());
  EXPECT_EQ(signin_error_token(result.error()), "busy");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(stored(), kRecordText);
  EXPECT_EQ(read_signed_out_at(dir_), 17);
  EXPECT_TRUE(fs::exists(dir_ / "device.lock"));
}

// Losing the lock while the request is under way must end in busy, with the vault and marker
// untouched, even though the service did answer. Both local changes therefore depend on still
// holding the lock after the request.
TEST_F(SignOutEverywhereTest, HolderThatLosesItsLockWritesNothing) {
  ASSERT_TRUE(vault_write(vault_identity(), kRecordText));
  write_marker("17\n");
  // Two seconds leave the thief, which polls every 5 ms, ample time to act while the request is
  // still open.
  server_.script("/api/auth/logout", ScriptedReply::ok("{}").delay_head(std::chrono::seconds(2)));
  // While the request runs, the lock is taken from the holder (as a peer would once it took the
  // lock for abandoned) and a second holder has it.
  std::optional<std::expected<DeviceLock, LockError>> second;
  std::thread thief([&] {
    while (!fs::exists(dir_ / "device.lock"))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fs::remove(dir_ / "device.lock");
    second = acquire_device_lock(dir_, std::chrono::seconds(1));
  });
  auto result = sign_out_everywhere(client());
  // The join comes before second is read, since the thread writes it without a mutex.
  thief.join();
  // The outer optional says the thread ran its acquire, the inner expected that it got the lock.
  // second stays alive to the end of the test, so its lock file must still exist at the last
  // check.
  ASSERT_TRUE(second && second->has_value());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), SigninError::busy());
  EXPECT_EQ(stored(), kRecordText);
  EXPECT_EQ(read_signed_out_at(dir_), 17);
  EXPECT_TRUE(fs::exists(dir_ / "device.lock")) << "the late holder removed the second's lock";
}

TEST_F(SignOutEverywhereTest, MarkerThatCannotBeWrittenDoesNotChangeTheResult) {
  ASSERT_TRUE(vault_write(vault_identity(), kRecordText));
  // Opening a folder for writing fails, so the stamp can't be stored. The record is still removed
  // and the call still returns true.
  fs::create_directories(dir_ / "signed-out-at");  // a folder where the file should be
  auto result = sign_out_everywhere(client());
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(logout_requests(), 1u);
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
}

TEST_F(SignOutEverywhereTest, DirectoryThatCannotBeCreatedIsBusy) {
  ASSERT_TRUE(vault_write(vault_identity(), kRecordText));
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  auto c = client();
  // A regular file in the middle of the path makes creating the directory fail for root too, which
  // removing permissions would not. With no directory there can be no lock, so the result is the
  // same busy as for a held lock.
  c.dir = dir_ / "file" / "signin";
  auto result = sign_out_everywhere(c);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), SigninError::busy());
  EXPECT_EQ(stored(), kRecordText);
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace shared_signin
