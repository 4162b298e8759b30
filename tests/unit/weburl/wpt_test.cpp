// The web-platform-tests URL data, read where it lies: every case must agree.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "weburl/url.h"

namespace {

// An unreadable file is recorded as a failure and gives an empty array, so the caller's loop does
// nothing and its count check fails too.
nlohmann::json load(const std::string& name) {
  // Binary mode keeps the bytes as stored, with no line-end translation on Windows.
  std::ifstream file(std::string(WPT_DATA_DIR) + "/" + name, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot read " << name;
    return nlohmann::json::array();
  }
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(text.str());
}

std::string text_of(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : "";
}

void check_url_case(const nlohmann::json& t) {
  const std::string input = t.at("input").get<std::string>();
  const std::string base_text = t.contains("base") ? text_of(t["base"]) : "";
  // Kept apart from the text because a null or absent base means none, while an empty string would
  // still be parsed as a base.
  const bool has_base = t.contains("base") && t["base"].is_string();
  SCOPED_TRACE("input <" + input + "> base <" + base_text + ">");

  std::optional<weburl::Url> base;
  if (has_base) {
    auto parsed_base = weburl::parse(base_text);
    // A failed ASSERT returns from this helper only, so the caller's loop goes on to the next
    // case; it also requires the void return type.
    ASSERT_TRUE(parsed_base.has_value()) << parsed_base.error().message;
    base = std::move(*parsed_base);
  }
  // The parser takes a pointer to the base, null for none; the optional above keeps the object
  // alive through the call.
  const auto url = weburl::parse(input, base ? &*base : nullptr);
  // Rows without the key are expected to parse.
  if (t.value("failure", false)) {
    // The streamed text is evaluated only when the check fails, which is exactly when there is a
    // URL to read.
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url.has_value()) << url.error().message;
  EXPECT_EQ(url->href(), t.at("href").get<std::string>());
  // Not every row needs an origin; the fields below are read with at(), which throws if one is
  // absent.
  if (t.contains("origin")) {
    EXPECT_EQ(url->origin(), t["origin"].get<std::string>());
  }
  EXPECT_EQ(url->protocol(), t.at("protocol").get<std::string>());
  EXPECT_EQ(url->username(), t.at("username").get<std::string>());
  EXPECT_EQ(url->password(), t.at("password").get<std::string>());
  EXPECT_EQ(url->host(), t.at("host").get<std::string>());
  EXPECT_EQ(url->hostname(), t.at("hostname").get<std::string>());
  EXPECT_EQ(url->port(), t.at("port").get<std::string>());
  EXPECT_EQ(url->pathname(), t.at("pathname").get<std::string>());
  EXPECT_EQ(url->search(), t.at("search").get<std::string>());
  EXPECT_EQ(url->hash(), t.at("hash").get<std::string>());
}

TEST(WptUrlTestData, EveryCaseAgrees) {
  const nlohmann::json cases = load("urltestdata.json");
  std::size_t checked = 0;
  for (const auto& t : cases) {
    if (!t.is_object()) continue;  // comments
    ++checked;
    check_url_case(t);
  }
  // An exact count keeps the test from passing on an empty or shortened file; entries that are not
  // objects are left out of it.
  EXPECT_EQ(checked, 891u) << "the data file changed";
}

// Checked the way the WPT harness does: as the host of "https://" + input + "/x".
void check_toascii_case(const nlohmann::json& t) {
  const std::string input = t.at("input").get<std::string>();
  SCOPED_TRACE("input <" + input + ">");
  const auto url = weburl::parse("https://" + input + "/x");
  // The same input goes through the whole parser and through the conversion alone, and both must
  // accept or refuse it alike.
  const auto ascii = weburl::domain_to_ascii(input);
  if (t.at("output").is_null()) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
    EXPECT_FALSE(ascii.has_value()) << "converted to " << *ascii;
    return;
  }
  // Plain indexing is fine on this const value because at() above has already proved the key
  // present.
  const std::string output = t["output"].get<std::string>();
  ASSERT_TRUE(url.has_value()) << url.error().message;
  EXPECT_EQ(url->host(), output);
  EXPECT_EQ(url->hostname(), output);
  // Shows that the input ended where the host does and took nothing of the path.
  EXPECT_EQ(url->pathname(), "/x");
  EXPECT_EQ(url->href(), "https://" + output + "/x");
  ASSERT_TRUE(ascii.has_value()) << ascii.error().message;
  EXPECT_EQ(*ascii, output);
}

TEST(WptToAscii, EveryCaseAgrees) {
  const nlohmann::json cases = load("toascii.json");
  std::size_t checked = 0;
  for (const auto& t : cases) {
    if (!t.is_object()) continue;
    ++checked;
    check_toascii_case(t);
  }
  // Counts objects only, as above, so a change in the data has to be acknowledged here.
  EXPECT_EQ(checked, 87u) << "the data file changed";
}

}  // namespace
