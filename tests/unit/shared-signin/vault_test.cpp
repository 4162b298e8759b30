// The credential-store layer and the vault against a real Secret Service (gnome-keyring in a
// private D-Bus session, started by tests/support/with-keyring).
#include "shared-signin/src/vault.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <string>

#include "platform/credential_store.h"

namespace shared_signin {
namespace {

const std::string kService = "ir.ombel.test.credential";

std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

class CredentialStoreTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* user : {"u1", "u2"}) ASSERT_TRUE(platform::credential_delete(kService, user));
  }
  static std::optional<std::string> read(const char* user) {
    auto r = platform::credential_read(kService, user);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return r ? *r : std::nullopt;
  }
};

TEST_F(CredentialStoreTest, WriteReadReplaceDelete) {
  EXPECT_EQ(read("u1"), std::nullopt);
  ASSERT_TRUE(platform::credential_write(kService, "u1", "first"));
  EXPECT_EQ(read("u1"), "first");
  ASSERT_TRUE(platform::credential_write(kService, "u1", "second \xC3\xA9"));
  EXPECT_EQ(read("u1"), "second \xC3\xA9");
  ASSERT_TRUE(platform::credential_write(kService, "u2", "other"));
  EXPECT_EQ(read("u1"), "second \xC3\xA9");
  ASSERT_TRUE(platform::credential_delete(kService, "u1"));
  EXPECT_EQ(read("u1"), std::nullopt);
  EXPECT_EQ(read("u2"), "other");
  EXPECT_TRUE(platform::credential_delete(kService, "u1"));  // already gone
}

TEST_F(CredentialStoreTest, SecretWithANulCharacterIsKeptWhole) {
  // U+0000 is valid text; a store that cut the secret short would report success on less.
  const std::string secret("before\0after", 12);
  ASSERT_TRUE(platform::credential_write(kService, "u1", secret));
  EXPECT_EQ(read("u1"), secret);
}

TEST_F(CredentialStoreTest, SizeLimitCountsUtf16CodeUnits) {
  const struct {
    const char* name;
    std::string secret;
    bool stored;
  } cases[] = {
      {"1280 ASCII", std::string(1280, 'a'), true},
      {"1281 ASCII", std::string(1281, 'a'), false},
      {"1280 two-byte letters", repeat("\xC3\xA9", 1280), true},
      {"640 characters outside the BMP", repeat("\xF0\x9F\x98\x80", 640), true},
      {"641 characters outside the BMP", repeat("\xF0\x9F\x98\x80", 641), false},
      {"1279 ASCII and one outside the BMP", std::string(1279, 'a') + "\xF0\x9F\x98\x80", false},
      {"not UTF-8", "a\xFF", false},
      {"empty", "", true},
  };
  ASSERT_TRUE(platform::credential_write(kService, "u1", "old"));
  for (const auto& c : cases) {
    auto written = platform::credential_write(kService, "u1", c.secret);
    EXPECT_EQ(written.has_value(), c.stored) << c.name;
    EXPECT_EQ(read("u1"), c.stored ? c.secret : std::string("old")) << c.name;
    ASSERT_TRUE(platform::credential_write(kService, "u1", "old"));
  }
}

TEST_F(CredentialStoreTest, StoredBytesThatAreNotUtf8AreAnError) {
  // Another program could leave such a secret; it must not read as "nothing stored".
  SecretSchema schema{};
  schema.name = "ir.ombel.desktop.Credential";
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
  SecretValue* value = secret_value_new("\xFF\xFE", 2, "application/octet-stream");
  GError* error = nullptr;
  ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "raw", value,
                                                nullptr, &error, "service", kService.c_str(),
                                                "user", "u1", nullptr));
  secret_value_unref(value);
  auto r = platform::credential_read(kService, "u1");
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().message.empty());
}

class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vault_delete(vault_identity())); }
  void TearDown() override { ASSERT_TRUE(vault_delete(vault_identity())); }

  static std::optional<SharedRecord> read_record() {
    auto r = read_shared_record(new_signin_client(::testing::TempDir()));
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::nullopt;
  }
  static std::optional<std::string> raw() {
    auto r = platform::credential_read("ir.ombel.desktop.signin", "shared");
    return r ? *r : std::nullopt;
  }
};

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
  for (const auto& c : cases) {
    ASSERT_TRUE(vault_write(vault_identity(), c.text)) << c.name;
    auto record = read_record();
    EXPECT_EQ(record.has_value(), c.record) << c.name;
    if (record) {
      EXPECT_EQ(record->updated_at, 0) << c.name;
    }
    EXPECT_EQ(raw(), c.text) << c.name << ": reading leaves the credential alone";
  }
}

TEST_F(VaultTest, RecordTooLongForTheStoreFailsAndKeepsTheOldOne) {
  auto old_record = shared_record_new("u1", "0123456789abcdef");
  ASSERT_TRUE(vault_write(vault_identity(), shared_record_to_json(*old_record)));
  auto big = shared_record_new("u1", std::string(4096, 't'));
  ASSERT_TRUE(big) << "a valid record";
  auto written = vault_write(vault_identity(), shared_record_to_json(*big));
  ASSERT_FALSE(written.has_value());
  EXPECT_FALSE(written.error().message.empty());
  EXPECT_EQ(read_record()->refresh_token, "0123456789abcdef");

  // The largest record that fits: 66 characters of frame, 1214 of user id and token.
  auto largest = shared_record_new(std::string(64, 'u'), std::string(1214 - 64, 't'));
  largest->updated_at = 1735660800000;
  ASSERT_EQ(shared_record_to_json(*largest).size(), 1280u);
  EXPECT_TRUE(vault_write(vault_identity(), shared_record_to_json(*largest)));
  largest->refresh_token += "t";
  EXPECT_FALSE(vault_write(vault_identity(), shared_record_to_json(*largest)));
}

}  // namespace
}  // namespace shared_signin
