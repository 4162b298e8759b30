#include "src/remote/engine_text.h"

#include <gtest/gtest.h>

#include <string>

namespace remote {
namespace {

TEST(EngineOutput, IsDecodedLossilyAndTrimmedOfUnicodeWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"  ready \r\n", "ready"},
      {"\u3000\u00a0{\"a\":1}\u2028\t", "{\"a\":1}"},
      {"line one\n\nline two", "line one\n\nline two"},
      {"\xff{}", "\uFFFD{}"},
      {"ok \xe2\x82", "ok \uFFFD"},              // a cut-off sequence is one replacement
      {"\xed\xa0\x80!", "\uFFFD\uFFFD\uFFFD!"},  // no surrogates in UTF-8
      {"\xc0\xaf", "\uFFFD\uFFFD"},              // nor overlong forms
      {"\U0001F600", "\U0001F600"},
      {" \t\r\n\v\f ", ""},
      {"", ""},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(decode_engine_output(bytes), text) << bytes;
  }
}

TEST(EngineOutput, LeadingWhiteSpaceAndValidity) {
  EXPECT_EQ(trim_leading_white_space("\u2003 \t{x} "), "{x} ");
  EXPECT_EQ(trim_leading_white_space(" \n"), "");
  EXPECT_TRUE(is_valid_utf8("C:\\Program Files \u00e9\U0001F600"));
  EXPECT_FALSE(is_valid_utf8("C:\\\xff"));
  EXPECT_FALSE(is_valid_utf8("\xe2\x82"));
}

}  // namespace
}  // namespace remote
