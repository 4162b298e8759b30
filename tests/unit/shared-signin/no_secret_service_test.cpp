// With no Secret Service to reach, every store operation is an error, and sign-out
// everywhere ends as NoVault having sent, deleted and marked nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/credential_store.h"
#include "shared-signin/src/sign_out_everywhere.h"
#include "shared-signin/src/signout_marker.h"
#include "shared-signin/src/vault.h"
#include "tests/support/https_test_server.h"

namespace shared_signin {
namespace {

namespace fs = std::filesystem;

class NoSecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A session bus address that leads nowhere; set before libsecret first looks for it.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ombel-test-bus", 1);
    dir_ = fs::path(::testing::TempDir()) / ("no-secret-service-" + std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(NoSecretServiceTest, EveryStoreOperationFails) {
  EXPECT_FALSE(platform::credential_write("ir.ombel.test", "u", "x").has_value());
  EXPECT_FALSE(platform::credential_read("ir.ombel.test", "u").has_value());
  EXPECT_FALSE(platform::credential_delete("ir.ombel.test", "u").has_value());
  auto read = read_shared_record(new_signin_client(dir_));
  ASSERT_FALSE(read.has_value());
  EXPECT_FALSE(read.error().message.empty());
  EXPECT_FALSE(vault_write(vault_identity(), "x").has_value());
  EXPECT_FALSE(vault_delete(vault_identity()).has_value());
}

TEST_F(NoSecretServiceTest, SignOutEverywhereIsNoVault) {
  test_support::HttpsTestServer server;
  auto client = new_signin_client(dir_, signin_http_client({.origin = server.origin(),
                                                            .ca_file = server.ca_file(),
                                                            .resolve = {server.resolve_entry()}}));
  auto result = sign_out_everywhere(client);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), SigninError::no_vault());
  EXPECT_EQ(signin_error_token(result.error()), "no-vault");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(read_signed_out_at(dir_), 0);
  EXPECT_FALSE(fs::exists(dir_ / "signed-out-at"));
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
}

}  // namespace
}  // namespace shared_signin
