#include "framework/navigation_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace framework {
namespace {

using V = NavigationVerdict;

TEST(NavigationRules, WhoMayOpenWhat) {
  struct Case {
    std::string url;
    bool program;
    bool local_page;
    bool gesture;
    V verdict;
  };
  const std::vector<Case> cases = {
      // What the engine shows loads, whoever asks.
      {"https://app.ombel.ir/app/timezone", false, false, false, V::load},
      {"http://example.com/", false, false, true, V::load},
      {"about:blank", false, false, false, V::load},
      {"data:text/html,x", false, false, false, V::load},
      {"blob:https://app.ombel.ir/1-2", false, false, false, V::load},
      {"HTTPS://APP.OMBEL.IR/", false, false, false, V::load},
      // The program's own pages: only the program, or its own pages, open them.
      {"ombel-app://localhost/index.html", true, false, false, V::load},
      {"ombel-app://localhost/other.html", false, true, false, V::load},
      {"ombel-app://localhost/index.html", false, false, false, V::refuse},
      {"ombel-app://localhost/index.html", false, false, true, V::refuse},
      {"OMBEL-APP://localhost/index.html", false, false, true, V::refuse},
      // Files: never from a page, never handed to the desktop.
      {"file:///etc/passwd", true, false, false, V::load},
      {"file:///etc/passwd", false, false, true, V::refuse},
      {"file:///etc/passwd", false, true, true, V::refuse},
      // Other programs' schemes: only on the user's click, and then outside the view.
      {"mailto:someone@example.com", false, false, false, V::refuse},
      {"mailto:someone@example.com", false, false, true, V::open_outside},
      {"tel:+15551234", false, false, true, V::open_outside},
      {"someapp://open?x=1", false, false, true, V::open_outside},
      {"someapp://open?x=1", true, false, false, V::refuse},
      // Not an absolute address.
      {"", false, false, true, V::refuse},
      {":nothing", false, false, true, V::refuse},
      {"1abc:x", false, false, true, V::refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_navigation({.url = c.url,
                                .from_program = c.program,
                                .from_local_page = c.local_page,
                                .user_gesture = c.gesture}),
              c.verdict)
        << c.url << " program=" << c.program << " local=" << c.local_page
        << " gesture=" << c.gesture;
  }
}

}  // namespace
}  // namespace framework
