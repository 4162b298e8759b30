// The vault over the system's credential store: the real Secret Service on Linux (inside
// tests/support/with-keyring), the Credential Manager on Windows (wine's, under wine).
#include <gtest/gtest.h>

#include <string>

#include "platform/credential_store.h"
#include "shared-signin/src/vault.h"

namespace shared_signin {
namespace {

// The fixture works on the shared identity itself, not on a test one, so a run erases whatever
// record the current session's store holds there. Deleting an absent credential counts as success,
// which lets SetUp pass on an empty store.
class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vault_delete(vault_identity())); }
  void TearDown() override { ASSERT_TRUE(vault_delete(vault_identity())); }

  // A store error is recorded as a test failure and then returned as nullopt, so nullopt without a
  // failure means that no record was found.
  static std::optional<SharedRecord> read_record() {
    auto r = read_shared_record(new_signin_client(::testing::TempDir()));
    EXPECT_TRUE(r.has_value()) << r.error().message;
    return r ? *r : std::nullopt;
  }
  // Goes round the record parser to show the exact stored text. Unlike read_record, it gives
  // nullopt for a failed read without failing the test.
  static std::optional<std::string> raw() {
    auto r = platform::credential_read("ir.ombel.desktop.signin", "shared");
    return r ? *r : std::nullopt;
  }
};

// The names are spelled out because records already stored are found only under them; raw() relies
// on the same two strings.
TEST_F(VaultTest, IdentityIsThePlatformsOwn) {
  const auto id = vault_identity();
  EXPECT_EQ(id.service, "ir.ombel.desktop.signin");
  EXPECT_EQ(id.user, "shared");
}

TEST_F(VaultTest, RecordRoundTripsThroughTheStore) {
  EXPECT_EQ(read_record(), std::nullopt);
  auto record = shared_record_new("u1", "refresh+token/0123456789=");
  ASSERT_TRUE(record);
  ASSERT_TRUE(vault_write(vault_identity(), shared_record_to_json(*record)));
  EXPECT_EQ(raw(), shared_record_to_json(*record));  // stored as is, under the shared identity
  auto back = read_record();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->user_id, "u1");
  EXPECT_EQ(back->refresh_token, record->refresh_token);
  EXPECT_EQ(back->updated_at, record->updated_at);

  auto replacement = shared_record_new("u2", "another-refresh-token");
  // The same identity holds one record, so this write replaces that of u1.
  ASSERT_TRUE(vault_write(vault_identity(), shared_record_to_json(*replacement)));
  EXPECT_EQ(read_record()->user_id, "u2");

  ASSERT_TRUE(vault_delete(vault_identity()));
  EXPECT_EQ(read_record(), std::nullopt);
  EXPECT_TRUE(vault_delete(vault_identity()));
}

TEST_F(VaultTest, StoredTextsThatAreNoRecordReadAsNone) {
  const struct {
    const char* name;
    std::string text;
    bool record;
  } cases[] = {
      {"not JSON", "garbage", false},
      {"v = 2", R"({"v":2,"user_id":"u1","refresh_token":"0123456789abcdef"})", false},
      {"v twice", R"({"v":1,"v":1,"user_id":"u1","refresh_token":"0123456789abcdef"})", false},
      {"three-element array", R"([1,"u1","0123456789abcdef"])", true},
      {"extra nested member",
       R"({"v":1,"x":{"y":[1]},"user_id":"u1","refresh_token":"0123456789abcdef"})", true},
  };
  // The array is read by position as version, user id and token. A repeated member is refused even
  // when both values agree, while an unknown one is ignored.
  for (const auto& c : cases) {
    ASSERT_TRUE(vault_write(vault_identity(), c.text)) << c.name;
    auto record = read_record();
    EXPECT_EQ(record.has_value(), c.record) << c.name;
    if (record) {
      // None of the accepted texts carries a time, so it must come out as 0.
      EXPECT_EQ(record->updated_at, 0) << c.name;
    }
    EXPECT_EQ(raw(), c.text) << c.name << ": reading leaves the credential alone";
  }
}

TEST_F(VaultTest, RecordTooLongForTheStoreFailsAndKeepsTheOldOne) {
  auto old_record = shared_record_new("u1", "0123456789abcdef");
  ASSERT_TRUE(vault_write(vault_identity(), shared_record_to_json(*old_record)));
  // The record itself is valid; only its length, over the store's 1280 UTF-16 units, makes the
  // write fail.
  auto big = shared_record_new("u1", std::string(4096, 't'));
  ASSERT_TRUE(big) << "a valid record";
  auto written = vault_write(vault_identity(), shared_record_to_json(*big));
  ASSERT_FALSE(written.has_value());
  EXPECT_FALSE(written.error().message.empty());
  EXPECT_EQ(read_record()->refresh_token, "0123456789abcdef");

  // The largest record that fits: 66 characters of frame, 1214 of user id and token.
  auto largest = shared_record_new(std::string(64, 'u'), std::string(1214 - 64, 't'));
  // The digits of the time count towards the size, so it is fixed at 13 of them: 66 + 64 + 1150 =
  // 1280.
  largest->updated_at = 1735660800000;
  ASSERT_EQ(shared_record_to_json(*largest).size(), 1280u);
  EXPECT_TRUE(vault_write(vault_identity(), shared_record_to_json(*largest)));
  // One more character makes 1281, which shows that 1280 is the last size accepted.
  largest->refresh_token += "t";
  EXPECT_FALSE(vault_write(vault_identity(), shared_record_to_json(*largest)));
}

}  // namespace
}  // namespace shared_signin
