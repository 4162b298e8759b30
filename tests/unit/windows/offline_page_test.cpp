/*
 * Checks the offline page from its text helpers up to the hook that shows it. Escaping and
 * placeholder filling are compared as strings, while the retry address is proved by running the
 * page's own script in node and reading back the value it holds. That part is compiled only where
 * OMBEL_NODE is defined; elsewhere the test skips itself. The last test feeds finished navigations
 * to a fake webview and counts the pages loaded in answer.
 */
#include "src/main/windows/offline_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "framework/testing/fake_app.h"
#include "platform/process.h"

namespace {

using framework::NavigationCompleted;
using framework::testing::FakeNativeWebview;
using ombel::windows::OfflinePageContext;

// The row mixing all four characters shows that each is replaced once: an ampersand written as
// part of an entity is not escaped again. Single quotes and non-ASCII text pass through unchanged.
TEST(HtmlEscape, EntitiesInOrder) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain 'single' text", "plain 'single' text"},
      {"a&b", "a&amp;b"},
      {"&lt;", "&amp;lt;"},  // an entity in the input is shown, not decoded
      {"<b>", "&lt;b&gt;"},
      {"\"q\"", "&quot;q&quot;"},
      {"<&\">", "&lt;&amp;&quot;&gt;"},
      {"ساعتِ جهانی", "ساعتِ جهانی"},
  };
  for (const auto& c : cases) EXPECT_EQ(ombel::windows::html_escape(c.in), c.out) << c.in;
}

#ifdef OMBEL_NODE
// The script element of a filled page.
std::string page_script(const std::string& html) {
  const auto open = html.find("<script>");
  // The search stops at the first closing tag, as an HTML parser would, so an address that leaked
  // its own closing tag would cut the script short here.
  const auto close = html.find("</script>", open);
  EXPECT_NE(open, std::string::npos);
  EXPECT_NE(close, std::string::npos);
  return html.substr(open + 8, close - open - 8);
}

// Runs the page's script in node with a stand-in document and location, and
// gives what U holds.
std::string evaluate_retry_target(const std::string& script) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("offline-page-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "page.js";
  {
    std::ofstream out(file, std::ios::binary);
    // The stubs cover what the page script touches while loading. The empty setInterval matters
    // most: node's real one would keep the process alive and the run would not end. U is written
    // without a newline so that the output can be compared exactly.
    out << "var location={replace:function(){}};"
           "var document={getElementById:function(){return {};}};"
           "var setInterval=function(){};\n"
        << script << "\nprocess.stdout.write(U);\n";
  }
  auto run = platform::run_and_capture(
      platform::ProcessRequest{.program = OMBEL_NODE, .args = {file.string()}});
  // Removed before the result is looked at, so the early return below leaves nothing behind.
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(run.has_value()) << (run ? "" : run.error());
  if (!run) return {};
  EXPECT_EQ(run->status.code, 0) << run->err;
  return run->out;
}
#endif

TEST(OfflinePage, RetryLiteralGivesBackTheStartAddress) {
#ifndef OMBEL_NODE
  GTEST_SKIP() << "needs the build machine's node, which a Windows test cannot start";
#else
  // The addresses carry what could break a script literal: quotes, a backslash, a closing script
  // tag, a combining accent, the U+2028 line separator and a tab.
  const std::string starts[] = {
      "https://app.ombel.ir/app/timezone?standalone=1&sv=1.0.0.13",
      "https://app.ombel.ir/app/x?a=1&b=\"2\"&c=\\3&d=<4>",
      "https://app.ombel.ir/</script><script>alert(1)</script>",
      "https://app.ombel.ir/e\u0301\u2028x\ty",
  };
  for (const auto& start : starts) {
    const std::string html =
        ombel::windows::offline_page_html(OfflinePageContext{.title = "T", .start_url = start}, 12);
    const std::string script = page_script(html);
    EXPECT_EQ(script.find('<'), std::string::npos) << script;
    EXPECT_EQ(evaluate_retry_target(script), start);
  }
  // The less-than sign becomes a unicode escape, while the ampersand stays, because HTML does not
  // decode entities inside a script element.
  EXPECT_EQ(ombel::windows::offline_retry_literal("a<b\"c\\d&e"), R"("a\u003cb\"c\\d&e")");
#endif
}

TEST(OfflinePage, FilledPage) {
  // The title contains the text {error} on purpose. It must come out as written and not be filled
  // with -3, so inserted values may not be scanned for placeholders again.
  const std::string html = ombel::windows::offline_page_html(
      OfflinePageContext{.title = "A&B <x> \"{error}\"", .start_url = "https://app.ombel.ir/"}, -3);
  const std::string title = "A&amp;B &lt;x&gt; &quot;{error}&quot;";
  EXPECT_NE(html.find("<title>" + title + "</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>" + title + "</h1>"), std::string::npos);
  EXPECT_NE(html.find("<small>کدِ خطا \u00b7 error -3</small>"), std::string::npos);
  EXPECT_TRUE(html.starts_with("<!doctype html>\n<html lang=\"fa\" dir=\"rtl\">"));
  EXPECT_NE(html.find("var U=\"https://app.ombel.ir/\";function go(){location.replace(U);}\n"
                      "document.getElementById('r').onclick=go;setInterval(go,10000);"),
            std::string::npos);
  EXPECT_EQ(html.find("{title}"), std::string::npos);
  EXPECT_EQ(html.find("{retry}"), std::string::npos);
}

TEST(OfflinePage, HookJudgesEveryCompletedNavigation) {
  FakeNativeWebview view;
  ombel::windows::install_offline_page_hook(
      OfflinePageContext{.title = "World Clock", .start_url = "https://app.ombel.ir/app/timezone"},
      view);
  EXPECT_EQ(view.builtin_error_page_enabled(), false);
  ASSERT_EQ(view.navigation_handlers(), 1u);

  // Status 0 appears with both outcomes, so the status alone does not decide. Among these failures
  // only 14 loads no page.
  struct Case {
    NavigationCompleted event;
    bool shows_page;
  } cases[] = {
      {{.is_success = true, .web_error_status = 0}, false},
      {{.is_success = false, .web_error_status = 14}, false},  // replaced by a newer one
      {{.is_success = false, .web_error_status = 13}, true},
      {{.is_success = false, .web_error_status = 0}, true},
      {{.is_success = false, .web_error_status = 12}, true},
  };
  for (const auto& c : cases) {
    const auto before = view.loaded_html().size();
    view.complete_navigation(c.event);
    const auto pages = view.loaded_html();
    // This has to be an ASSERT: back() below needs at least one page.
    ASSERT_EQ(pages.size(), before + (c.shows_page ? 1 : 0)) << c.event.web_error_status;
    if (c.shows_page) {
      EXPECT_NE(pages.back().find("<small>کدِ خطا \u00b7 error " +
                                  std::to_string(c.event.web_error_status) + "</small>"),
                std::string::npos);
      EXPECT_NE(pages.back().find("<h1>World Clock</h1>"), std::string::npos);
    }
  }
}

}  // namespace
