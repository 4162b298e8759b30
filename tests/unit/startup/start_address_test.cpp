/*
 * Pins which start argument may replace the panel address, and which language ids give the Persian
 * window title. The address cases run as one table whose rows hold a whole argument list and the
 * address wanted back; the title cases call their function directly with one id each.
 */
#include "src/main/startup/start_address.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ombel::startup::choose_start_url;
using ombel::startup::PANEL_URL;

struct StartCase {
  const char* name;
  // The first element stands in for the program name, so the address under test is the second; the
  // "third argument ignored" row shows that no later one is searched.
  std::vector<std::string> args;
  std::string expected;  // empty: PANEL_URL
};

TEST(ChooseStartUrl, OnlyAnHttpsAddressOnThePanelHostReplacesThePanel) {
  const std::string host = "app.ombel.ir";
  const std::vector<StartCase> cases = {
      {"no argument", {"ombel-timezone"}, ""},
      {"other path, query and fragment",
       {"p", "https://" + host + "/app/other?x=1#frag"},
       "https://" + host + "/app/other?x=1#frag"},
      {"explicit port",
       {"p", "https://" + host + ":8443/app/timezone"},
       "https://" + host + ":8443/app/timezone"},
      {"http", {"p", "http://" + host + "/app/timezone"}, ""},
      {"other host", {"p", "https://www.ombel.ir/app/timezone"}, ""},
      {"subdomain of the host", {"p", "https://x." + host + "/"}, ""},
      {"bare word", {"p", "timezone"}, ""},
      {"empty", {"p", ""}, ""},
      {"upper-case scheme and host kept as typed",
       {"p", "HTTPS://APP.OMBEL.IR/app/timezone"},
       "HTTPS://APP.OMBEL.IR/app/timezone"},
      {"leading blank kept",
       {"p", " https://" + host + "/app/timezone"},
       " https://" + host + "/app/timezone"},
      {"third argument ignored", {"p", "nonsense", "https://" + host + "/"}, ""},
      {"the second decides", {"p", "https://" + host + "/a", "nonsense"}, "https://" + host + "/a"},
      {"upper-case sign-out flag is only an unparsable address", {"p", "--OMBEL-SIGNOUT"}, ""},
      {"user info does not hide another host", {"p", "https://" + host + "@evil.example/"}, ""},
  };
  for (const auto& c : cases) {
    // A refused argument must yield the panel address itself, not an empty string.
    const std::string want = c.expected.empty() ? std::string(PANEL_URL) : c.expected;
    EXPECT_EQ(choose_start_url(c.args), want) << c.name;
  }
}

// The primary language is the low ten bits of the id: 0x0429 and 0x0829 both leave 0x29, while
// 0x0409 leaves 0x09 and 0x0401 leaves 0x01.
TEST(WindowTitle, PersianOnlyForPrimaryLanguage0x29) {
  EXPECT_EQ(ombel::startup::window_title(0x0429), "ساعتِ جهانی");
  EXPECT_EQ(ombel::startup::window_title(0x0829), "ساعتِ جهانی");  // any sub-language of Persian
  EXPECT_EQ(ombel::startup::window_title(0x0409), "World Clock");
  EXPECT_EQ(ombel::startup::window_title(0x0401), "World Clock");
  EXPECT_EQ(ombel::startup::window_title(0), "World Clock");
}

}  // namespace
