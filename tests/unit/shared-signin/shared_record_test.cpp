#include "shared-signin/src/shared_record.h"

#include <gtest/gtest.h>

#include <string>

namespace shared_signin {
namespace {

const std::string kToken16(16, 'T');

struct NewCase {
  const char* name;
  std::string user_id;
  std::string refresh_token;
  bool accepted;
};

TEST(SharedRecordNew, AppliesTheRecordRules) {
  const NewCase cases[] = {
      {"empty user id", "", kToken16, false},
      {"user id of 1", "u", kToken16, true},
      {"user id of 64", std::string(64, 'a'), kToken16, true},
      {"user id of 65", std::string(65, 'a'), kToken16, false},
      {"user id with all allowed kinds", "Az09_-", kToken16, true},
      {"user id with a dot", "a.b", kToken16, false},
      {"user id with a space", "a b", kToken16, false},
      {"user id with a non-ASCII letter", "\xC3\xA9", kToken16, false},
      {"token of 15", "u1", std::string(15, 'T'), false},
      {"token of 16", "u1", kToken16, true},
      {"token of 4096", "u1", std::string(4096, 'T'), true},
      {"token of 4097", "u1", std::string(4097, 'T'), false},
      {"token with every allowed sign", "u1", "aZ09+-./=_~aaaaaa", true},
      {"token with percent", "u1", kToken16 + "%", false},
      {"token with a space", "u1", kToken16 + " ", false},
      {"token with a non-ASCII letter", "u1", kToken16 + "\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    auto record = shared_record_new(c.user_id, c.refresh_token);
    EXPECT_EQ(record.has_value(), c.accepted) << c.name;
    if (record) {
      EXPECT_EQ(record->v, 1) << c.name;
      EXPECT_EQ(record->user_id, c.user_id) << c.name;
      EXPECT_EQ(record->refresh_token, c.refresh_token) << c.name;
      EXPECT_GT(record->updated_at, 1'600'000'000'000) << c.name;
    }
  }
}

TEST(TokenCharsOk, AcceptsOnlyTheTokenSet) {
  EXPECT_TRUE(token_chars_ok(""));
  EXPECT_TRUE(token_chars_ok("abcXYZ019+-./=_~"));
  for (const char* bad : {"a b", "a%b", "a,b", "a\nb", "a\"b", "\xC3\xA9"}) {
    EXPECT_FALSE(token_chars_ok(bad)) << bad;
  }
}

TEST(SharedRecordToJson, WritesTheMembersInTheirFixedOrder) {
  const SharedRecord record{
      .v = 1, .user_id = "u1", .refresh_token = "abc+/=abc+/=abcd", .updated_at = 1735660800123};
  const auto text = shared_record_to_json(record);
  EXPECT_EQ(
      text,
      R"({"v":1,"user_id":"u1","refresh_token":"abc+/=abc+/=abcd","updated_at":1735660800123})");
  EXPECT_EQ(text.size(), record.refresh_token.size() + 68);
  EXPECT_EQ(parse_shared_record(text)->refresh_token, record.refresh_token);
}

TEST(SharedRecordToJson, EscapesWhatARecordNeverHolds) {
  const SharedRecord odd{.v = 1, .user_id = "a\"b\\", .refresh_token = "x", .updated_at = -5};
  EXPECT_EQ(shared_record_to_json(odd),
            R"({"v":1,"user_id":"a\"b\\","refresh_token":"x","updated_at":-5})");
}

struct ReadCase {
  const char* name;
  std::string text;
  bool readable;
  std::int64_t updated_at = 0;
};

const std::string kT = "tttttttttttttttt";  // 16 bytes

TEST(ParseSharedRecord, AcceptsExactlyTheStoredForms) {
  const ReadCase cases[] = {
      {"object", R"({"v":1,"user_id":"u1","refresh_token":")" + kT + R"(","updated_at":42})", true,
       42},
      {"object in any order",
       R"({"updated_at":7,"refresh_token":")" + kT + R"(","user_id":"u1","v":1})", true, 7},
      {"object without updated_at", R"({"v":1,"user_id":"u1","refresh_token":")" + kT + R"("})",
       true, 0},
      {"white space around and inside",
       " \t\r\n{ \"v\" : 1 , \"user_id\":\"u1\",\"refresh_token\":\"" + kT + "\" }\n\r\t ", true,
       0},
      {"extra members of any kind",
       R"({"x":{"a":[1,{"b":null}],"a":2},"v":1,"y":[true],"user_id":"u1","refresh_token":")" + kT +
           R"("})",
       true, 0},
      {"escapes unescaped", R"({"v":1,"user_id":"\u0075\u0031","refresh_token":")" + kT + R"("})",
       true, 0},
      {"escaped member names", R"({"\u0076":1,"user_id":"u1","refresh_token":")" + kT + R"("})",
       true, 0},
      {"three-element array", R"([1,"u1",")" + kT + R"("])", true, 0},
      {"four-element array", R"([1,"u1",")" + kT + R"(",-9])", true, -9},
      {"updated_at at the int64 ends",
       R"({"v":1,"user_id":"u1","refresh_token":")" + kT +
           R"(","updated_at":-9223372036854775808})",
       true, INT64_MIN},
      {"updated_at past int64",
       R"({"v":1,"user_id":"u1","refresh_token":")" + kT + R"(","updated_at":9223372036854775808})",
       false},
      {"v twice", R"({"v":1,"v":1,"user_id":"u1","refresh_token":")" + kT + R"("})", false},
      {"v twice through an escape",
       R"({"v":1,"\u0076":1,"user_id":"u1","refresh_token":")" + kT + R"("})", false},
      {"v = 2", R"({"v":2,"user_id":"u1","refresh_token":")" + kT + R"("})", false},
      {"v = 256", R"({"v":256,"user_id":"u1","refresh_token":")" + kT + R"("})", false},
      {"v as a string", R"({"v":"1","user_id":"u1","refresh_token":")" + kT + R"("})", false},
      {"v as 1.0", R"({"v":1.0,"user_id":"u1","refresh_token":")" + kT + R"("})", false},
      {"v missing", R"({"user_id":"u1","refresh_token":")" + kT + R"("})", false},
      {"user_id missing", R"({"v":1,"refresh_token":")" + kT + R"("})", false},
      {"refresh_token missing", R"({"v":1,"user_id":"u1"})", false},
      {"user_id as a number", R"({"v":1,"user_id":5,"refresh_token":")" + kT + R"("})", false},
      {"updated_at null",
       R"({"v":1,"user_id":"u1","refresh_token":")" + kT + R"(","updated_at":null})", false},
      {"updated_at as 1.5",
       R"({"v":1,"user_id":"u1","refresh_token":")" + kT + R"(","updated_at":1.5})", false},
      {"trailing text", R"({"v":1,"user_id":"u1","refresh_token":")" + kT + R"("}x)", false},
      {"a second value", R"({"v":1,"user_id":"u1","refresh_token":")" + kT + R"("} {})", false},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       R"({"v":1,"user_id":"u1","refresh_token":")" +
           kT + R"("})",
       false},
      {"two-element array", R"([1,"u1"])", false},
      {"five-element array", R"([1,"u1",")" + kT + R"(",0,0])", false},
      {"array of wrong types", R"(["1","u1",")" + kT + R"("])", false},
      {"string", R"("x")", false},
      {"number", "1", false},
      {"true", "true", false},
      {"null", "null", false},
      {"empty", "", false},
      {"broken JSON", R"({"v":1,)", false},
      {"user id breaking the rules", R"({"v":1,"user_id":"a.b","refresh_token":")" + kT + R"("})",
       false},
      {"token of 15", R"({"v":1,"user_id":"u1","refresh_token":"ttttttttttttttt"})", false},
      {"token of 4097",
       R"({"v":1,"user_id":"u1","refresh_token":")" + std::string(4097, 't') + R"("})", false},
      {"token of 4096",
       R"({"v":1,"user_id":"u1","refresh_token":")" + std::string(4096, 't') + R"("})", true, 0},
  };
  for (const auto& c : cases) {
    auto record = parse_shared_record(c.text);
    EXPECT_EQ(record.has_value(), c.readable) << c.name;
    if (record && c.readable) {
      EXPECT_EQ(record->user_id, "u1") << c.name;
      EXPECT_EQ(record->updated_at, c.updated_at) << c.name;
    }
  }
}

}  // namespace
}  // namespace shared_signin
