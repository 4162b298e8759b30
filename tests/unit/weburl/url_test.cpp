// Rules the WPT data leaves uncovered: the accessors beyond the URL API, byte input that is
// not UTF-8, the error texts, and IDNA mappings newer than ICU's own table.
#include "weburl/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UrlAccessors, SchemeHostAndPortNumber) {
  const auto url = weburl::parse("HTTPS://App.Example:8443/a?b#c");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_TRUE(url->has_host());
  EXPECT_EQ(url->port_number(), 8443);

  const auto default_port = weburl::parse("https://app.example:443/");
  ASSERT_TRUE(default_port.has_value());
  EXPECT_FALSE(default_port->port_number().has_value());
  EXPECT_EQ(default_port->port(), "");

  const auto opaque = weburl::parse("mailto:someone@example.org");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_EQ(opaque->scheme(), "mailto");
  EXPECT_FALSE(opaque->has_host());
  EXPECT_FALSE(opaque->is_special());
  EXPECT_TRUE(opaque->has_opaque_path());

  // An empty host is a host: file URLs always have one.
  const auto file = weburl::parse("file:///etc/hosts");
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->has_host());
  EXPECT_EQ(file->hostname(), "");
}

TEST(UrlAccessors, CopyServesAsBase) {
  std::optional<weburl::Url> base;
  {
    const auto parsed = weburl::parse("https://app.example/dir/page?q#f");
    ASSERT_TRUE(parsed.has_value());
    base = *parsed;
  }
  const auto url = weburl::parse("../other?x", &*base);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "https://app.example/other?x");
}

TEST(UrlAccessors, DefaultConstructedIsNoBase) {
  const weburl::Url empty;
  EXPECT_EQ(empty.href(), "");
  EXPECT_FALSE(weburl::parse("page", &empty).has_value());
  const auto absolute = weburl::parse("https://a.example/", &empty);
  ASSERT_TRUE(absolute.has_value());
  EXPECT_EQ(absolute->href(), "https://a.example/");
}

// Input arrives as bytes; ill-formed UTF-8 reads as U+FFFD, as a browser's decoder makes it.
TEST(UrlBytes, IllFormedUtf8) {
  struct Case {
    std::string input;
    std::string href;  // empty: failure
  };
  const Case cases[] = {
      {"https://a.example/p\xFFq", "https://a.example/p%EF%BF%BDq"},
      {"https://a.example/?\xC3", "https://a.example/?%EF%BF%BD"},
      {"https://a.example/#\xE2\x82", "https://a.example/#%EF%BF%BD"},
      {"https://a.example/\xF0\x9F\x98\x80", "https://a.example/%F0%9F%98%80"},
      {"foo:\xED\xA0\x80", "foo:%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // an encoded surrogate
      // Decoded before tabs go: the tab breaks the sequence for good.
      {"https://a.example/\xE2\t\x82\xAC", "https://a.example/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"https://a\xFF.example/", ""},
      {"https://a%FF.example/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = weburl::parse(c.input);
    if (c.href.empty()) {
      EXPECT_FALSE(url.has_value());
    } else {
      ASSERT_TRUE(url.has_value()) << url.error().message;
      EXPECT_EQ(url->href(), c.href);
    }
  }
  EXPECT_FALSE(weburl::domain_to_ascii("b\xFF\x61r.example").has_value());
}

TEST(UrlErrors, SayWhatWasWrong) {
  struct Case {
    const char* input;
    const char* message;
  };
  const Case cases[] = {
      {"", "relative URL without a base"},
      {"app/timezone", "relative URL without a base"},
      {"https://", "empty host"},
      {"https://user@/", "empty host"},
      {"https://a.example:65536/", "invalid port number"},
      {"https://a.example:8o/", "invalid port number"},
      {"https://[::1/", "invalid IPv6 address"},
      {"https://[1:2:3]/", "invalid IPv6 address"},
      {"https://1.2.3.4.5/", "invalid IPv4 address"},
      {"https://256.256.256.256/", "invalid IPv4 address"},
      {"https://a%25b/", "invalid domain character"},
      {"https://a<b/", "invalid domain character"},
      {"https://\u0378.net/", "invalid international domain name"},  // unassigned
      {"https://\u00AD/", "empty host"},  // a soft hyphen alone maps to nothing
      {"foo://a b/", "invalid domain character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto url = weburl::parse(c.input);
    ASSERT_FALSE(url.has_value()) << url->href();
    EXPECT_EQ(url.error().message, c.message);
  }
}

// Mappings that changed after ICU 72's Unicode 15.0 table; the values agree with npm's
// whatwg-url, which carries the current table.
TEST(DomainToAscii, MappingsNewerThanIcu) {
  struct Case {
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"\u10A0.com", "xn--rkj.com"},             // now maps to U+2D00
      {"a\U0001D173b.com", "ab.com"},            // now ignored
      {"\u2132.example", "xn--73g.example"},     // now maps to U+214E
      {"\u1E9Ex.example", "xn--x-pfa.example"},  // maps to U+00DF, no longer to "ss"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto ascii = weburl::domain_to_ascii(c.input);
    ASSERT_TRUE(ascii.has_value()) << ascii.error().message;
    EXPECT_EQ(*ascii, c.output);
  }
}

// Many short labels make the ASCII form far longer than the UTF-8 input.
TEST(DomainToAscii, OutputLongerThanInput) {
  std::string input, expected;
  for (int i = 0; i < 20; ++i) {
    input += "a\u00E9.";
    expected += "xn--a-bga.";
  }
  const auto ascii = weburl::domain_to_ascii(input + "x");
  ASSERT_TRUE(ascii.has_value()) << ascii.error().message;
  EXPECT_EQ(*ascii, expected + "x");
}

}  // namespace
