#include "framework/acl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_settings.h"
#include "config/app_context.h"
#include "weburl/url.h"

namespace {

using framework::CommittedPage;

const framework::AppContext& context() {
  static const framework::AppContext built = build_app_context(make_asset_table());
  return built;
}

std::string on_host(std::string_view host, std::string_view rest = "/app/timezone") {
  return "https://" + std::string(host) + std::string(rest);
}

constexpr char kLocal[] = "local";

struct AdmissionCase {
  std::string key;
  std::string window;
  std::string page;    // kLocal, or the page's address
  std::size_t grants;  // how many grants admit the call; 0: refused
};

std::string describe(const AdmissionCase& c) {
  return c.key + " from window \"" + c.window + "\" on " + c.page;
}

std::size_t admit(const framework::CommandAuthority& authority, std::string_view key,
                  std::string_view window, std::string_view webview, std::string_view page) {
  if (page == kLocal) {
    return authority
        .resolve_access(key, window, webview, CommittedPage(true, "ombel-app://localhost/"))
        .size();
  }
  auto url = weburl::parse(page);
  EXPECT_TRUE(url.has_value()) << page;
  if (!url) return 0;
  return authority.resolve_access(key, window, webview, CommittedPage(false, page)).size();
}

TEST(Admission, CompiledInCapability) {
  const std::string web_host(build_settings::web_host);
  const std::string extra_host(build_settings::extra_host);
  const std::string domain(build_settings::web_domain);
  const std::string panel(build_settings::panel_url);
  const std::string other_subdomain = "clock." + domain;

  // The web host and the further host match their own pattern and the subdomain pattern.
  const std::vector<AdmissionCase> cases = {
      {"ombel_signin_state", "main", panel, 2},
      {"ombel_signin_state", "ombel-game", panel, 0},
      {"ombel_window_ctl", "ombel-game", kLocal, 0},
      {"plugin:window|title", "ombel-game", panel, 0},
      {"plugin:event|listen", "ombel-game", panel, 0},
      // Window labels: whole-label matches, case-sensitive, nothing needed after the dash.
      {"ombel_window_ctl", "ombel-battle-", panel, 2},
      {"ombel_window_ctl", "ombel-battle-7", panel, 2},
      {"ombel_window_ctl", "private-", panel, 2},
      {"ombel_window_ctl", "private-tab", panel, 2},
      {"ombel_window_ctl", "Main", panel, 0},
      {"ombel_window_ctl", "MAIN", panel, 0},
      {"ombel_window_ctl", "mainx", panel, 0},
      {"ombel_window_ctl", "xmain", panel, 0},
      {"ombel_window_ctl", "xprivate-", panel, 0},
      {"ombel_window_ctl", "Private-x", panel, 0},
      {"ombel_window_ctl", "ombel-battle", panel, 0},
      {"ombel_window_ctl", "ombel-battlex", panel, 0},
      {"ombel_window_ctl", "privatex", panel, 0},
      {"ombel_window_ctl", "", panel, 0},
      // Pages: https only, on the three patterns, default port only.
      {"ombel_window_ctl", "main", "http://" + web_host + "/app/timezone", 0},
      {"ombel_window_ctl", "main", "http://" + extra_host + "/", 0},
      {"ombel_window_ctl", "main", "http://" + other_subdomain + "/", 0},
      {"ombel_window_ctl", "main", on_host(extra_host, "/"), 2},
      {"ombel_window_ctl", "main", on_host(other_subdomain, "/any/path?q=1#f"), 1},
      {"ombel_window_ctl", "main", on_host("a.b." + domain), 1},
      {"ombel_window_ctl", "main", on_host(domain), 0},
      {"ombel_window_ctl", "main", on_host("evil" + domain), 0},
      {"ombel_window_ctl", "main", on_host(domain + ".evil.example"), 0},
      {"ombel_window_ctl", "main", on_host("evil.example"), 0},
      {"ombel_window_ctl", "main", on_host(web_host + ":443"), 2},
      {"ombel_window_ctl", "main", on_host(web_host + ":8443"), 0},
      {"ombel_window_ctl", "main", on_host(other_subdomain + ":444"), 0},
      {"ombel_window_ctl", "main", on_host("user:pw@" + web_host), 2},
      {"ombel_window_ctl", "main", "wss://" + web_host + "/", 0},
      {"ombel_window_ctl", "private-1", kLocal, 1},
      {"ombel_signin_state", "main", kLocal, 1},
      {"plugin:path|join", "main", kLocal, 1},
      // Keys: only the granted ones, the framework's by "plugin:" + group + "|" + name.
      {"oret_devtools", "main", panel, 2},
      {"plugin:window|title", "main", panel, 2},
      {"plugin:window|close", "main", panel, 0},
      {"plugin:window|set_title", "main", kLocal, 0},
      {"plugin:tray|new", "main", panel, 2},
      {"plugin:app|framework_version", "main", panel, 2},
      {"plugin:webview|internal_toggle_devtools", "main", panel, 2},
      {"plugin:webview|create_webview_window", "main", panel, 0},
      {"ombel_no_such_command", "main", panel, 0},
      {"window|title", "main", panel, 0},
      {"plugin:window|TITLE", "main", panel, 0},
      {"", "main", panel, 0},
  };
  for (const AdmissionCase& c : cases) {
    EXPECT_EQ(admit(context().authority, c.key, c.window, c.window, c.page), c.grants)
        << describe(c);
  }
}

TEST(Admission, WebviewLabelAloneAdmitsNothing) {
  // No grant names web view labels, so a permitted web view label in a foreign window
  // does not help.
  EXPECT_EQ(admit(context().authority, "ombel_window_ctl", "ombel-game", "main",
                  build_settings::panel_url),
            0u);
}

TEST(Admission, RemotePageWithoutAddressIsRefused) {
  EXPECT_TRUE(context()
                  .authority
                  .resolve_access("ombel_window_ctl", "main", "main",
                                  CommittedPage(false, ""))
                  .empty());
}

TEST(Admission, AdmittedGrantsAreTheMatchingOnesInOrder) {
  auto url = weburl::parse(build_settings::panel_url);
  ASSERT_TRUE(url);
  const auto& authority = context().authority;
  const auto grants =
      authority.resolve_access("tts_speak", "main", "main", CommittedPage(false, url->href()));
  ASSERT_EQ(grants.size(), 2u);
  const auto& all = authority.allowed_commands().at("tts_speak");
  EXPECT_EQ(grants[0], &all[1]);
  EXPECT_EQ(grants[1], &all[3]);
}

// A small authority of its own shows the parts the compiled-in one leaves empty.
TEST(Admission, DenyOutweighsAllow) {
  constexpr std::string_view windows[] = {"*"};
  constexpr std::string_view webviews[] = {"side"};
  const framework::GrantSource everywhere[] = {
      {std::nullopt, windows, {}, std::nullopt},
      {"https://*.example.org", windows, {}, std::nullopt},
  };
  const framework::GrantSource local_side[] = {{std::nullopt, {}, webviews, std::nullopt}};
  const framework::CommandSource allowed[] = {{"run", everywhere}, {"peek", local_side}};
  const framework::CommandSource denied[] = {{"run", local_side}};
  auto authority = framework::CommandAuthority::build(true, allowed, denied, {});
  ASSERT_TRUE(authority) << authority.error().message;

  EXPECT_EQ(admit(*authority, "run", "any", "other", kLocal), 1u);
  EXPECT_EQ(admit(*authority, "run", "any", "other", "https://x.example.org/"), 1u);
  EXPECT_EQ(admit(*authority, "run", "any", "side", kLocal), 0u);  // denied
  EXPECT_EQ(admit(*authority, "run", "any", "side", "https://x.example.org/"), 1u);
  EXPECT_EQ(admit(*authority, "peek", "any", "side", kLocal), 1u);  // by web view label
  EXPECT_EQ(admit(*authority, "peek", "any", "other", kLocal), 0u);

  EXPECT_TRUE(authority->admits_local_pages());
  EXPECT_EQ(authority->remote_page_patterns(),
            std::vector<std::string_view>{"https://*.example.org"});
  auto empty = framework::CommandAuthority::build(true, {}, {}, {});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->admits_local_pages());
  EXPECT_TRUE(empty->remote_page_patterns().empty());
}

TEST(WildcardPattern, Matching) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},    {"main", "Main", false},
      {"main", "mainx", false},  {"main", "", false},
      {"*", "", true},           {"*", "anything", true},
      {"a*", "a", true},         {"a*", "ba", false},
      {"*a", "ba", true},        {"*a", "ab", false},
      {"a*b*c", "abc", true},    {"a*b*c", "aXbYc", true},
      {"a*b*c", "acb", false},   {"a*bc*bc", "abcbc", true},
      {"a*bc*bc", "abc", false}, {"ab*ba", "aba", false},
      {"**", "x", true},         {"a?c", "abc", false},
      {"a?c", "a?c", true},      {"[ab]", "a", false},
  };
  for (const Case& c : cases) {
    auto pattern = framework::WildcardPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->matches(c.text), c.matches) << c.pattern << " / " << c.text;
  }
  EXPECT_FALSE(framework::WildcardPattern::compile(""));
}

TEST(UrlPattern, CompileAndMatch) {
  struct Case {
    std::string_view pattern;
    std::string_view page;
    bool matches;
  };
  const Case cases[] = {
      {"https://Example.ORG", "https://example.org/a?b#c", true},
      {"https://example.org/", "https://example.org/deep/path", true},
      {"https://example.org:443", "https://example.org/", true},
      {"https://example.org:8443", "https://example.org:8443/", true},
      {"https://example.org:8443", "https://example.org/", false},
      {"https://example.org/app/*", "https://example.org/app/x", true},
      {"https://example.org/app/*", "https://example.org/other", false},
      {"https://example.org/app?x=*", "https://example.org/app?x=1", true},
      {"https://example.org/app?x=*", "https://example.org/app", false},
      {"https://example.org#top", "https://example.org/#top", true},
      {"https://example.org#top", "https://example.org/#bottom", false},
      {"https://*.example.org", "https://a.example.org/", true},
      {"https://*.example.org", "https://example.org/", false},
      {"https://*.example.org", "https://a..example.org/", false},
      {"https://*.example.org", "https://aexample.org/", false},
  };
  for (const Case& c : cases) {
    auto pattern = framework::UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
    auto page = weburl::parse(c.page);
    ASSERT_TRUE(page) << c.page;
    EXPECT_EQ(pattern->matches(*page), c.matches) << c.pattern << " / " << c.page;
  }

  for (std::string_view bad : {"example.org", "http://example.org", "ftp://example.org", "https://",
                               "https://a*.example.org", "https://*", "https://*.",
                               "https://user@example.org", "https://*.127.0.0.1"}) {
    EXPECT_FALSE(framework::UrlPattern::compile(bad)) << bad;
  }
}

TEST(CommandAuthority, PatternThatDoesNotCompileFailsTheBuild) {
  constexpr std::string_view windows[] = {"main"};
  constexpr std::string_view no_labels[] = {""};
  const framework::GrantSource bad_url[] = {{"http://example.org", windows, {}, std::nullopt}};
  const framework::GrantSource bad_label[] = {{std::nullopt, no_labels, {}, std::nullopt}};
  const framework::CommandSource first[] = {{"run", bad_url}};
  const framework::CommandSource second[] = {{"run", bad_label}};
  EXPECT_FALSE(framework::CommandAuthority::build(true, first, {}, {}));
  EXPECT_FALSE(framework::CommandAuthority::build(true, second, {}, {}));
  EXPECT_FALSE(framework::CommandAuthority::build(true, {}, first, {}));
}

}  // namespace
