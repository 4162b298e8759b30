#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "src/main/speech/speech.h"

namespace ombel::speech {
namespace {

std::string repeat(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

TEST(SpeechRate, BecomesABoundedWholePercentage) {
  const std::pair<std::optional<float>, std::string> cases[] = {
      {std::nullopt, "0"}, {1.0f, "0"},   {0.5f, "-50"},  {1.5f, "50"},   {2.0f, "100"},
      {7.5f, "100"},       {0.1f, "-90"}, {0.0f, "-90"},  {-3.0f, "-90"}, {1.125f, "13"},
      {0.875f, "-13"},     {1.005f, "0"}, {1.0051f, "1"}, {0.25f, "-75"}, {INFINITY, "100"},
      {-INFINITY, "-90"},  {NAN, "0"},
  };
  for (const auto& [rate, text] : cases) {
    EXPECT_EQ(rate_percentage(rate), text) << (rate ? std::to_string(*rate) : "absent");
  }
  // A page's rate arrives as a JSON number read in single precision.
  EXPECT_EQ(rate_percentage(static_cast<float>(1.005)), "0");
}

TEST(SpeechLanguage, IsTheTagUpToItsFirstSeparator) {
  const std::pair<std::string, std::string> cases[] = {
      {"fa-IR", "fa"}, {"zh_CN", "zh"}, {"en", "en"},      {"", ""},
      {"-IR", ""},     {"_x", ""},      {"pt_BR-x", "pt"}, {"sr-Latn-RS", "sr"},
  };
  for (const auto& [tag, code] : cases) EXPECT_EQ(language_code(tag), code) << tag;
}

TEST(SpeechArguments, PutTheTextAfterTheEndOfOptions) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(speak_arguments("-n hello", std::nullopt, std::nullopt),
            (Args{"-r", "0", "--", "-n hello"}));
  EXPECT_EQ(speak_arguments(" salam ", "fa-IR", 0.5f),
            (Args{"-r", "-50", "-l", "fa", "--", " salam "}));
  EXPECT_EQ(speak_arguments("hi", "", 2.0f), (Args{"-r", "100", "-l", "", "--", "hi"}));
}

TEST(SpokenText, CutsAfter400Characters) {
  struct Case {
    std::string name;
    std::string text;
    std::string spoken;
  };
  const Case cases[] = {
      {"500 ASCII characters", repeat("a", 500), repeat("a", 400)},
      {"exactly 400", repeat("b", 400), repeat("b", 400)},
      {"shorter", "hello", "hello"},
      {"empty", "", ""},
      {"500 characters beyond the BMP", repeat("\U0001F600", 500), repeat("\U0001F600", 400)},
      {"mixed widths", repeat("a\u00e9\u20ac\U0001D11E", 125),
       repeat("a\u00e9\u20ac\U0001D11E", 100)},
      {"399 then a four-byte character", repeat("x", 399) + "\U0001F600!",
       repeat("x", 399) + "\U0001F600"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken_text(c.text), c.spoken) << c.name;
}

TEST(SpokenText, BlankMeansUnicodeWhiteSpaceOnly) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\r\n\v\f"));
  EXPECT_TRUE(is_blank("\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\u0085"));
  EXPECT_FALSE(is_blank("  a  "));
  EXPECT_FALSE(is_blank("\u200b"));  // zero width space is not white space
  EXPECT_FALSE(is_blank("\xff"));
  // Only the first 400 characters are looked at.
  EXPECT_TRUE(is_blank(spoken_text(repeat(" ", 400) + "words after")));
  EXPECT_FALSE(is_blank(spoken_text(repeat(" ", 399) + "words after")));
}

}  // namespace
}  // namespace ombel::speech
