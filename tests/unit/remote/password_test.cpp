#include "src/remote/password.h"

#include <gtest/gtest.h>

#include <string>

namespace remote {
namespace {

std::string repeat(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

struct PasswordCase {
  std::string name;
  std::string password;
  bool acceptable;
};

TEST(PasswordRule, CountsCharactersForTheMinimumAndBytesForTheMaximum) {
  const PasswordCase cases[] = {
      {"7 characters", "abcdefg", false},
      {"8 characters", "abcdefgh", true},
      {"8 two-byte characters (16 bytes)", repeat("\u00e9", 8), true},
      {"7 two-byte characters (14 bytes)", repeat("\u00e9", 7), false},
      {"8 characters beyond the BMP (32 bytes)", repeat("\U0001F600", 8), true},
      {"64 three-byte characters (192 bytes)", repeat("\u20ac", 64), false},
      {"42 three-byte characters and 2 more bytes (128 bytes)", repeat("\u20ac", 42) + "ab", true},
      {"128 bytes", repeat("a", 128), true},
      {"129 bytes", repeat("a", 129), false},
      {"blanks and backslashes", "pass word \\ end\\", true},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_acceptable_password(c.password), c.acceptable) << c.name;
  }
}

TEST(PasswordRule, RefusesEveryQuotationMarkThatWouldEndTheQuotedText) {
  for (std::string_view mark : {"\"", "'", "\u2018", "\u2019", "\u201A", "\u201B"}) {
    EXPECT_FALSE(is_acceptable_password("secret" + std::string(mark) + "word")) << mark;
    EXPECT_FALSE(is_acceptable_password(std::string(mark) + "password")) << mark;
  }
  // Neighbours of the forbidden marks stay allowed.
  EXPECT_TRUE(is_acceptable_password("secret\u201Cword"));
  EXPECT_TRUE(is_acceptable_password("secret`word"));
}

}  // namespace
}  // namespace remote
