#include "shared-signin/src/url/handoff_url.h"

#include <gtest/gtest.h>

#include "build_settings.h"

namespace shared_signin {
namespace {

TEST(NormalizeNextPath, KeepsOnlyPathQueryAndFragment) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {build_settings::panel_url, "/app/timezone?standalone=1&sv=1.0.0.13"},
      {"https://app.ombel.ir", "/"},
      {"https://app.ombel.ir?x=1", "/?x=1"},
      {"https://app.ombel.ir#f", "/#f"},
      {"https://app.ombel.ir///x", "/x"},
      {"https://app.ombel.ir//", "/"},
      {"https://app.ombel.ir/a//b", "/a//b"},
      {"/path", "/path"},
      {"path/x", "/x"},
      {"path", "/"},
      {"", "/"},
      {" \t\n", "/"},
      {" /a ", "/a"},
      {"\xC2\xA0/a\xE3\x80\x80", "/a"},
      {"a://b://c/d", "/c/d"},
      {"//evil.example/x", "/evil.example/x"},
      {"https://app.ombel.ir:8443/p?q#h", "/p?q#h"},
      {"?only", "/?only"},
      // What a URL parser reads as "//" would lead to another host too.
      {"/\\evil.example", "/evil.example"},
      {"https://app.ombel.ir/\\/\\evil.example/x", "/evil.example/x"},
      {"/\t/evil.example", "/evil.example"},
      {"https://app.ombel.ir/\n\\evil.example", "/evil.example"},
      {"/a\\b", "/a\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_next_path(c.in), c.out) << c.in;
}

TEST(PercentEncodeComponent, EncodesEveryByteButTheUnreservedOnes) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"a-b.c_d~e", "a-b.c_d~e"},
      {"AZaz09", "AZaz09"},
      {" ", "%20"},
      {"/", "%2F"},
      {"&", "%26"},
      {"=", "%3D"},
      {"+%?#", "%2B%25%3F%23"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string_view("\0\xFF", 2), "%00%FF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_component(c.in), c.out) << c.in;
}

TEST(SessionUrl, PutsTheTicketFirstAndTheNextPathSecond) {
  const std::string origin(build_settings::signin_origin);
  struct Case {
    std::string_view ticket, next;
    std::string url;
  } cases[] = {
      {"tk_0123456789abcdef", "/app/timezone?standalone=1&sv=1.0.0.13",
       origin + "/api/sso/session?ticket=tk_0123456789abcdef&next=" +
           "%2Fapp%2Ftimezone%3Fstandalone%3D1%26sv%3D1.0.0.13"},
      {"a+b/c=&d", "/", origin + "/api/sso/session?ticket=a%2Bb%2Fc%3D%26d&next=%2F"},
  };
  for (const auto& c : cases) EXPECT_EQ(session_url(c.ticket, c.next), c.url) << c.ticket;
}

}  // namespace
}  // namespace shared_signin
