/*
 * Checks the HOME hash, the marker's text format, the stamp arithmetic and the marker file itself.
 * Marker text parses to an optional 64-bit number; reading the file turns a missing, malformed or
 * unreadable marker into 0. The next stamp is worked out from the clock and the previous stamp,
 * and writing stores it as decimal digits and a newline. The tests that touch files each wipe a
 * directory of their own before and after.
 */
#include "shared-signin/src/signin_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shared-signin/src/signout_marker.h"

namespace shared_signin {
namespace {

namespace fs = std::filesystem;

// These are the 64-bit FNV-1a results cut to their low half. The 32-bit form of FNV-1a uses other
// constants and gives other values, which would move the sign-in directory.
TEST(SigninDir, HashIsTheLow32BitsOfFnv1a) {
  EXPECT_EQ(home_hash(""), 0x84222325u);
  EXPECT_EQ(home_hash("a"), 0x8601ec8cu);
  EXPECT_EQ(home_hash("/home/user"), 0x09ba673du);
}

// An empty value means the text isn't a stamp, which the parser keeps apart from a stamp of 0.
struct MarkerCase {
  const char* text;
  std::optional<std::int64_t> value;
};

// White space around the number is dropped, including the UTF-8 forms of U+00A0 and U+3000; one
// sign is allowed, and a number beyond 64 bits is refused, not clamped. Some literals are split
// because a hex escape would swallow the digits after it.
TEST(SignedOutAt, ParsesTheMarkerText) {
  const MarkerCase cases[] = {
      {" 17\n", 17},
      {"+5", 5},
      {"-5", -5},
      {"\xC2\xA0"
       "42\xE3\x80\x80",
       42},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", {}},
      {"12a", {}},
      {"", {}},
      {"\n", {}},
      {"-", {}},
      {"+", {}},
      {"+-5", {}},
      {"++5", {}},
      {"--5", {}},
      {"1 2", {}},
      {"0x10", {}},
      {"\xFF"
       "1",
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_signed_out_at(c.text), c.value) << c.text;
}

TEST(SignedOutAt, ReadsTheFileOrZero) {
  const fs::path dir = fs::path(::testing::TempDir()) / "marker-read";
  fs::remove_all(dir);
  fs::create_directories(dir);
  EXPECT_EQ(read_signed_out_at(dir), 0);  // missing
  std::ofstream(dir / "signed-out-at") << " 17\n";
  EXPECT_EQ(read_signed_out_at(dir), 17);
  std::ofstream(dir / "signed-out-at") << "12a";
  EXPECT_EQ(read_signed_out_at(dir), 0);
  fs::remove(dir / "signed-out-at");
  fs::create_directory(dir / "signed-out-at");  // unreadable as a file
  EXPECT_EQ(read_signed_out_at(dir), 0);
  fs::remove_all(dir);
}

// The result is the larger of the clock and previous + 1, so a repeated or backward clock still
// moves the stamp on: (1000, 1000) gives 1001. INT64_MAX stays put instead of overflowing.
TEST(SignedOutAt, NextStampOnlyGrows) {
  EXPECT_EQ(next_signed_out_at(1000, 0), 1000);
  EXPECT_EQ(next_signed_out_at(1000, 999), 1000);
  EXPECT_EQ(next_signed_out_at(1000, 1000), 1001);
  EXPECT_EQ(next_signed_out_at(1000, 5000), 5001);
  EXPECT_EQ(next_signed_out_at(1000, -7), 1000);
  EXPECT_EQ(next_signed_out_at(1000, INT64_MAX), INT64_MAX);
}

TEST(SignedOutAt, WriteReplacesTheWholeFile) {
  const fs::path dir = fs::path(::testing::TempDir()) / "marker-write";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Longer than the new text, so digits left over from the old one would show up after "42\n".
  std::ofstream(dir / "signed-out-at") << "123456789012345678\n";
  const auto text = [&] {
    // Binary mode keeps Windows from turning "\r\n" into "\n" and hiding a wrong line ending.
    std::ifstream in(dir / "signed-out-at", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(write_signed_out_at(dir, 42));
  EXPECT_EQ(text(), "42\n");
  // The writer doesn't create the directory; it reports failure.
  EXPECT_FALSE(write_signed_out_at(dir / "missing", 1));
  // A marker its user made read-only keeps its value, also for a program run by root.
  fs::permissions(dir / "signed-out-at", fs::perms::owner_read);
  EXPECT_FALSE(write_signed_out_at(dir, 43));
  EXPECT_EQ(text(), "42\n");
  fs::permissions(dir / "signed-out-at", fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace shared_signin
