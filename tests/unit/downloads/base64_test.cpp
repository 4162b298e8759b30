#include "src/main/downloads/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/base64_encode.h"

namespace {

using ombel::downloads::decode_base64;

struct DecodeCase {
  std::string input;
  std::expected<std::string, std::string> expected;
};

// Shows the case rather than its bytes in the test's name.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << testing::PrintToString(c.input); }

const std::string kBad = "bad base64";

class DecodeBase64 : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeBase64, GivesTheBytesOrBadBase64) {
  EXPECT_EQ(decode_base64(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBase64,
    ::testing::Values(
        DecodeCase{"", std::string()}, DecodeCase{"QUJD", std::string("ABC")},
        DecodeCase{"QUJD\r\nQUJD", std::string("ABCABC")},
        DecodeCase{" Q U\tJD ", std::string("ABC")}, DecodeCase{"QUI=", std::string("AB")},
        DecodeCase{"QUI", std::string("AB")},
        DecodeCase{"QUJ", std::string("AB")},  // low bits of a last partial group are dropped
        DecodeCase{"QQ==", std::string("A")}, DecodeCase{"QQ", std::string("A")},
        DecodeCase{"Q", std::string()},  // one character after the last group yields nothing
        DecodeCase{"QUJDQ", std::string("ABC")},
        // "=" stops the reading: nothing after it is looked at, not even bad bytes.
        DecodeCase{"QUI=QUJD", std::string("AB")}, DecodeCase{"QUJD=-_\xff", std::string("ABC")},
        DecodeCase{"=QUJD", std::string()}, DecodeCase{"QUJD-_", std::unexpected(kBad)},
        DecodeCase{"QUJD_", std::unexpected(kBad)}, DecodeCase{"-QUJD", std::unexpected(kBad)},
        DecodeCase{"QUJD\x0bQUJD", std::unexpected(kBad)},  // vertical tab is not skipped
        DecodeCase{std::string("QU\0JD", 5), std::unexpected(kBad)},
        DecodeCase{"QUJD\xc3\xa9", std::unexpected(kBad)},
        DecodeCase{"+/+/", std::string("\xfb\xff\xbf")},
        DecodeCase{"AAAA////", std::string("\0\0\0\xff\xff\xff", 6)},
        DecodeCase{"SGVsbG8sIHdvcmxkIQ==", std::string("Hello, world!")},
        DecodeCase{"SGVs\nbG8s\nIHdv\ncmxk\nIQ", std::string("Hello, world!")}));

// The grouped fast path and the character-by-character rule must agree wherever a skipped
// byte falls.
TEST(DecodeBase64Long, AgreesWithAndWithoutBlanksAnywhere) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>((i * 131 + 7) & 0xff));
  const std::string encoded = encode_base64(bytes);
  EXPECT_EQ(decode_base64(encoded), bytes);
  std::string spaced;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    spaced.push_back(encoded[i]);
    if (i % 7 == 3) spaced.push_back('\n');
    if (i % 11 == 5) spaced += " \t";
  }
  EXPECT_EQ(decode_base64(spaced), bytes);
}

// Long runs are taken in blocks; a character that ends or spoils the text must count wherever
// it falls, inside a block or between blocks.
TEST(DecodeBase64Long, AStopOrABadCharacterCountsAtEveryPlace) {
  std::string bytes;
  for (int i = 0; i < 120; ++i) bytes.push_back(static_cast<char>((i * 97 + 3) & 0xff));
  const std::string encoded = encode_base64(bytes);
  for (std::size_t at = 0; at < encoded.size(); ++at) {
    for (int bad = 0; bad < 256; ++bad) {
      if (kBase64Alphabet.find(static_cast<char>(bad)) != std::string_view::npos ||
          std::string_view("= \t\r\n").find(static_cast<char>(bad)) != std::string_view::npos) {
        continue;
      }
      std::string spoiled = encoded;
      spoiled[at] = static_cast<char>(bad);
      EXPECT_EQ(decode_base64(spoiled), std::unexpected(kBad)) << at << " " << bad;
    }
    std::string ended = encoded;
    ended[at] = '=';
    EXPECT_EQ(decode_base64(ended), bytes.substr(0, at * 3 / 4)) << at;
  }
}

}  // namespace
