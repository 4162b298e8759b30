/*
 * Checks two text helpers, a UTF-8 validity test and a trimmer of Unicode white space. Their
 * inputs are mostly spelled as byte escapes, so malformed and invisible characters stay exact.
 */
#include "shared-signin/src/text.h"

#include <gtest/gtest.h>

namespace shared_signin {
namespace {

TEST(Utf8, ValidityTable) {
  struct Case {
    std::string_view text;
    bool valid;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(TrimUnicodeWhitespace, TrimsEveryKindOfWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_unicode_whitespace(" \t\n\r\v\f a b \t"), "a b");
  // U+00A0 and U+3000 lead, U+2028 and U+0085 trail: each must go as a whole character.
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8\xC2\x85"), "x");
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8B"
                                    "x"),
            "\xE2\x80\x8B"
            "x");  // zero-width space is not white space
  // An invalid byte stays, while the spaces round it go.
  EXPECT_EQ(trim_unicode_whitespace(" \xFF "), "\xFF");
}

}  // namespace
}  // namespace shared_signin
