#include "src/main/startup/js_literal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ombel::startup::js_string_literal;
using namespace std::string_literals;

TEST(JsStringLiteral, QuotingTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"plain ascii 'quote' </script> /", R"("plain ascii 'quote' </script> /")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"t\tn\nr\r", R"("t\tn\nr\r")"},
      {"nul\0end"s, R"("nul\0end")"},
      {"nul\0"
       "1"s,
       R"("nul\u{0}1")"},                          // not an octal escape
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},  // Cc
      {"\u2028\u2029", R"("\u{2028}\u{2029}")"},   // Zl, Zp
      {"nb\u00a0sp", R"("nb\u{a0}sp")"},           // Zs other than space
      {"e\u0301", R"("e\u{301}")"},                // combining mark: Grapheme_Extend
      {"zw\u200dj", R"("zw\u{200d}j")"},           // Cf
      {"\ue000", R"("\u{e000}")"},                 // Co
      {"ساعت", R"("ساعت")"},                       // printable non-ASCII kept
      {"\U0001F600", "\"\U0001F600\""},            // beyond the BMP, printable
      {"bad\xff", "\"bad\xEF\xBF\xBD\""},          // ill-formed byte replaced
  };
  for (const auto& c : cases) EXPECT_EQ(js_string_literal(c.in), c.out) << c.in;
}

}  // namespace
