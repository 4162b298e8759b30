// The credential-store layer against a real Secret Service (gnome-keyring in a private D-Bus
// session, started by tests/support/with-keyring).
#include "shared-signin/src/vault.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <string>

#include "platform/credential_store.h"

namespace shared_signin {
namespace {

// Differs from the service name of the shared record, so these tests never touch that record.
const std::string kService = "ir.ombel.test.credential";

// The fill constructor of std::string repeats a single char only; the size cases need whole
// multi-byte characters repeated.
std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

class CredentialStoreTest : public ::testing::Test {
 protected:
  // Deletes both users whether or not the test wrote them. There is no SetUp, so each test relies
  // on this to start with an empty store.
  void TearDown() override {
    for (const char* user : {"u1", "u2"}) ASSERT_TRUE(platform::credential_delete(kService, user));
  }
  // A failed read is recorded as a test failure before nullopt is returned, which keeps it apart
  // from "nothing stored".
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
  // The user is part of the key: writing u2 must not replace the secret of u1.
  EXPECT_EQ(read("u1"), "second \xC3\xA9");
  ASSERT_TRUE(platform::credential_delete(kService, "u1"));
  EXPECT_EQ(read("u1"), std::nullopt);
  EXPECT_EQ(read("u2"), "other");
  EXPECT_TRUE(platform::credential_delete(kService, "u1"));  // already gone
}

TEST_F(CredentialStoreTest, SecretWithANulCharacterIsKeptWhole) {
  // U+0000 is valid text; a store that cut the secret short would report success on less.
  const std::string secret("before\0after", 12);
  // The length given above is 6 + 1 + 5 = 12; without it the constructor would stop at the NUL and
  // only "before" would be tested.
  ASSERT_TRUE(platform::credential_write(kService, "u1", secret));
  EXPECT_EQ(read("u1"), secret);
}

// Bytes do not matter: 1280 two-byte letters take 2560 bytes and still fit. A character outside
// the BMP takes two units, so 640 of them make 1280 and 641 make 1282, and 1279 ASCII plus one
// makes 1281.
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
  // Each case starts from this known value, so a refused write can be seen to leave it in place.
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
  // The secret is stored through libsecret directly because credential_write refuses text that is
  // not UTF-8. The schema and attributes must match what credential_read looks up, or the item
  // would read as absent.
  schema.name = "ir.ombel.desktop.Credential";
  schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
  SecretValue* value = secret_value_new("\xFF\xFE", 2, "application/octet-stream");
  GError* error = nullptr;
  // The attributes are passed as name and value pairs, and the last nullptr ends that list.
  ASSERT_TRUE(secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "raw", value,
                                                nullptr, &error, "service", kService.c_str(),
                                                "user", "u1", nullptr));
  secret_value_unref(value);
  auto r = platform::credential_read(kService, "u1");
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().message.empty());
}

}  // namespace
}  // namespace shared_signin
