// platform/credential_store on the Windows Credential Manager (wine's, under wine).
#include <windows.h>
// After windows.h.
#include <wincred.h>

#include <gtest/gtest.h>

#include <cstring>

#include "platform/credential_store.h"
#include "platform/win32_text.h"

namespace {

using platform::win32::to_utf16;

// GoogleTest builds a new fixture object for each test, so the destructor clears the credential
// between tests although they share one service name.
class CredentialStoreTest : public ::testing::Test {
 protected:
  // A service of this process alone, so parallel runs do not meet.
  const std::string service = "ir.ombel.test." + std::to_string(::GetCurrentProcessId());
  const std::string user = "shared";
  // Members are initialised in declaration order, so this has to stay below service and user. It
  // spells the name the store is expected to use, user first: "shared.ir.ombel.test." and the
  // process id.
  const std::wstring target = to_utf16(user + "." + service).value();

  // Also runs after a failed assertion. The result is ignored because some tests end with no
  // credential left to delete.
  ~CredentialStoreTest() override { ::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0); }

  // Writes a credential of our target with a blob of our choice.
  void write_raw(const void* blob, DWORD size) {
    // CREDENTIALW takes pointers to writable text, so both names are local copies, which live
    // until CredWriteW has returned.
    std::wstring name = to_utf16(user).value();
    std::wstring target_copy = target;
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target_copy.data();
    cred.UserName = name.data();
    // The size counts bytes, not characters, which lets a test store half a UTF-16 unit.
    cred.CredentialBlobSize = size;
    cred.CredentialBlob = static_cast<LPBYTE>(const_cast<void*>(blob));
    cred.Persist = CRED_PERSIST_ENTERPRISE;
    ASSERT_TRUE(::CredWriteW(&cred, 0)) << ::GetLastError();
  }
};

// The Credential Manager takes at most 2560 bytes in a generic blob, and a UTF-16 unit is two
// bytes, so 1280 units are the most that fit.
TEST_F(CredentialStoreTest, SecretsUpToTheBlobLimitRoundTrip) {
  struct Case {
    std::string name, secret;
    bool stored;
  };
  // 640 characters make 1280 units, exactly the limit, though they are 2560 bytes of UTF-8. One
  // more makes 1282 units and must be refused, which shows that units are counted, not characters
  // or UTF-8 bytes.
  std::string astral;  // U+1F600, two UTF-16 units each
  for (int i = 0; i < 640; ++i) astral += "\xF0\x9F\x98\x80";
  const Case cases[] = {
      {"empty", "", true},
      {"1280 ASCII characters", std::string(1280, 'r'), true},
      {"1281 ASCII characters", std::string(1281, 'r'), false},
      {"1280 units of astral characters", astral, true},
      {"1282 units of astral characters", astral + "\xF0\x9F\x98\x80", false},
      {"Persian", "ساعتِ جهانی", true},
      {"not UTF-8", "\xff\xfe", false},
  };
  const std::string previous = "what was there before";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew before each case, so a refused write has an older secret to leave alone and an
    // accepted one has something to replace.
    ASSERT_TRUE(platform::credential_write(service, user, previous));
    auto written = platform::credential_write(service, user, c.secret);
    EXPECT_EQ(written.has_value(), c.stored);
    auto read = platform::credential_read(service, user);
    ASSERT_TRUE(read) << read.error().message;
    // An empty secret has to come back as a value that is empty, not as no credential.
    ASSERT_TRUE(read->has_value());
    // A refused secret leaves the old one in place.
    EXPECT_EQ(**read, c.stored ? c.secret : previous);
  }
  // The table checks only that a write was refused; this one fixes the message for a secret one
  // unit over the limit.
  auto too_long = platform::credential_write(service, user, std::string(1281, 'r'));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message, "the secret is too long for the credential store");
}

// Reads through the Win32 call instead of credential_read, so a change of the stored format shows
// even if write and read still agree with each other.
TEST_F(CredentialStoreTest, TheCredentialIsOneGenericCredentialWithAUtf16Blob) {
  const std::string secret = R"({"v":1,"user_id":"u1"})";
  ASSERT_TRUE(platform::credential_write(service, user, secret));
  // CredReadW allocates the structure together with its strings and blob, and one CredFree at the
  // end releases them all.
  PCREDENTIALW cred = nullptr;
  ASSERT_TRUE(::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred));
  EXPECT_EQ(cred->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(std::wstring(cred->TargetName), L"shared." + to_utf16(service).value());
  EXPECT_EQ(std::wstring(cred->UserName), L"shared");
  EXPECT_EQ(cred->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_EQ(cred->Flags, 0u);
  EXPECT_EQ(cred->AttributeCount, 0u);
  // UTF-16 little-endian code units, no terminator.
  ASSERT_EQ(cred->CredentialBlobSize, secret.size() * 2);
  for (std::size_t i = 0; i < secret.size(); ++i) {
    EXPECT_EQ(cred->CredentialBlob[2 * i], static_cast<BYTE>(secret[i]));
    EXPECT_EQ(cred->CredentialBlob[2 * i + 1], 0);
  }
  ::CredFree(cred);
}

// These blobs go in through write_raw, since credential_write takes text and encodes it itself.
TEST_F(CredentialStoreTest, BlobsThatAreNotUtf16AreStoreErrors) {
  struct Case {
    std::string name;
    std::vector<BYTE> blob;
  };
  // Bytes are low first: 0x3D 0xD8 is the unit D83D, a high surrogate with nothing after it, and
  // 0x00 0xDE is DE00, a low surrogate with nothing before it.
  const Case cases[] = {
      {"odd byte count", {'a', 0, 'b'}},
      {"one byte", {'a'}},
      {"unpaired high surrogate", {'a', 0, 0x3D, 0xD8}},
      {"unpaired low surrogate", {0x00, 0xDE, 'a', 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_raw(c.blob.data(), static_cast<DWORD>(c.blob.size()));
    auto read = platform::credential_read(service, user);
    // A damaged credential is an error, distinct from the successful empty result for a missing
    // one.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "the stored credential is not UTF-16 text");
  }
  const char16_t valid[] = u"ok";
  // Four bytes are the two units of "ok"; the literal's terminating zero is left out.
  write_raw(valid, 4);
  auto read = platform::credential_read(service, user);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->value(), "ok");
}

// A read has two layers: the outer one tells whether the store could be asked, the inner one
// whether it held a credential.
TEST_F(CredentialStoreTest, MissingCredentialReadsAsNoneAndDeletesFine) {
  auto missing = platform::credential_read(service, user);
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_FALSE(missing->has_value());
  // Deleting what is not there counts as success, so callers need not look first.
  EXPECT_TRUE(platform::credential_delete(service, user));

  ASSERT_TRUE(platform::credential_write(service, user, "token"));
  // Another user of the same service is another credential.
  auto other = platform::credential_read(service, "other");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_value());
  ASSERT_TRUE(platform::credential_delete(service, user));
  auto gone = platform::credential_read(service, user);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());
}

TEST(Utf16Length, CountsCodeUnitsOfValidUtf8Only) {
  EXPECT_EQ(platform::utf16_length(""), 0u);
  EXPECT_EQ(platform::utf16_length("abc"), 3u);
  // Four letters of two UTF-8 bytes each: eight bytes, four units.
  EXPECT_EQ(platform::utf16_length("ساعت"), 4u);
  EXPECT_EQ(platform::utf16_length("\xF0\x9F\x98\x80"), 2u);
  // In order: a byte UTF-8 never uses, an overlong form of "/", an encoded surrogate (D800) and a
  // three-byte sequence cut after two. None gets a partial count.
  for (const char* bad : {"\xff", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82"}) {
    EXPECT_EQ(platform::utf16_length(bad), std::nullopt) << bad;
  }
}

}  // namespace
