/*
 * Pins who may use the desktop commands: the window labelled exactly "main", while its current
 * page is https on the panel host. The first two tests question the check itself; the other two go
 * through the commands, which answer null or a fixed refusal text. The fake window logs the
 * operations asked of it, which lets a test see that a refusal touched nothing.
 */
#include "src/main/trusted_caller.h"

#include <gtest/gtest.h>

#include "framework/local_scheme.h"
#include "framework/testing/fake_app.h"

namespace {

using framework::testing::FakeApp;
using ombel::gate_refused_text;
using ombel::ready_refused_text;

// The last rows pair a good address with a wrong label, so the label alone causes the refusal; a
// capital letter or a trailing blank is enough.
TEST(TrustedCaller, OnlyTheMainWindowOnThePanelHostOverHttps) {
  struct Case {
    std::string label;
    std::string url;
    bool trusted;
  } cases[] = {
      {"main", "https://app.ombel.ir/app/timezone?standalone=1&sv=1.0.0.13", true},
      {"main", "https://app.ombel.ir/other/path?q=1#frag", true},
      {"main", "https://app.ombel.ir/api/sso/session?next=x", true},
      {"main", "https://app.ombel.ir:8443/app/timezone", true},
      {"main", "https://user:pw@APP.OMBEL.IR/", true},  // the parser lower-cases the host
      {"main", "http://app.ombel.ir/app/timezone", false},
      {"main", "https://sub.app.ombel.ir/app/timezone", false},
      {"main", "https://www.ombel.ir/app/timezone", false},
      {"main", "https://app.ombel.ir.evil.example/", false},
      {"main", "wss://app.ombel.ir/", false},
      {"main", framework::local_page_url("index.html"), false},
      {"main", "about:blank", false},
      {"main", "", false},  // nothing committed yet
      {"main", "not a url", false},
      {"Main", "https://app.ombel.ir/app/timezone", false},
      {"main ", "https://app.ombel.ir/app/timezone", false},
      {"ombel-battle-1", "https://app.ombel.ir/app/timezone", false},
      {"private-1", "https://app.ombel.ir/app/timezone", false},
  };
  for (const auto& c : cases) {
    // The label "main" recurs from row to row, so each row gets an app of its own and shares no
    // window with another.
    auto app = FakeApp::create();
    auto window = app->add_window(c.label, c.url);
    EXPECT_EQ(ombel::is_trusted_caller(window), c.trusted) << c.label << " " << c.url;
  }
  // A null window is an answer of no, not a crash.
  EXPECT_FALSE(ombel::is_trusted_caller(nullptr));
}

// The same window goes from accepted to refused once its address changes, so an earlier answer
// must not be kept for later calls.
TEST(TrustedCaller, ReadsTheAddressAtTheTimeOfTheCheck) {
  auto app = FakeApp::create();
  auto window = app->add_window("main", "https://app.ombel.ir/app/timezone");
  EXPECT_TRUE(ombel::is_trusted_caller(window));
  window->set_current_url("https://evil.example/");
  EXPECT_FALSE(ombel::is_trusted_caller(window));
}

TEST(GateCommands, BothGateNamesAnswerAlikeAndShowOnlyForTheTrustedPage) {
  for (auto gate : {ombel::ombel_gate_open, ombel::ombel_gate_show}) {
    auto app = FakeApp::create();
    auto window = app->add_window("main", "https://app.ombel.ir/app/timezone");
    EXPECT_EQ(gate(window), nlohmann::json(nullptr));
    EXPECT_EQ(gate(window), nlohmann::json(nullptr));  // already visible: still null
    // The second call is passed on as well: the gate sends "show" again rather than skipping a
    // window already shown.
    EXPECT_EQ(window->operations(), (std::vector<std::string>{"show", "show"}));

    window->clear_operations();
    // The window's own failure text must reach the caller unchanged, distinct from the refusal
    // text.
    window->fail_next("show", "the window is closed");
    EXPECT_EQ(gate(window).error(), "the window is closed");

    // Emptied again so that the check for no operations below sees only what the refused call did.
    window->clear_operations();
    window->set_current_url("https://www.ombel.ir/");
    EXPECT_EQ(gate(window).error(), gate_refused_text);
    EXPECT_TRUE(window->operations().empty());
  }
  // The comparisons above use the constant itself and would follow any edit to it; the lengths
  // catch a change of wording that alters the size.
  EXPECT_EQ(gate_refused_text.size(), 36u);
  EXPECT_EQ(ready_refused_text.size(), 37u);
}

TEST(GateCommands, AppReadyOnlyChecks) {
  auto app = FakeApp::create();
  auto window = app->add_window("main", "https://app.ombel.ir/");
  EXPECT_EQ(ombel::ombel_app_ready(window), nlohmann::json(nullptr));
  // Same address as the first window, so only the label differs.
  auto other = app->add_window("private-2", "https://app.ombel.ir/");
  EXPECT_EQ(ombel::ombel_app_ready(other).error(), ready_refused_text);
  EXPECT_TRUE(window->operations().empty());
  EXPECT_TRUE(other->operations().empty());
}

}  // namespace
