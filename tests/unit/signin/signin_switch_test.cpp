#include "src/signin/signin_switch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/unit/shared-signin/scoped_env.h"

namespace signin {
namespace {

// The switch as the process environment holds it, on Windows in UTF-16: white space outside
// the ANSI code page trims as any other.
TEST(SharedSigninSwitch, OffOnlyForAZeroInUnicodeWhiteSpace) {
  struct Case {
    std::optional<std::string> value;
    bool enabled;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"0", false},
      {" 0\t\n", false},
      {"\u3000\u00a00\u2003\u2028", false},
      {"\u200b0", true},  // a zero-width space is not white space
      {"00", true},
      {"1", true},
      {"0 x", true},
      {"", true},
#ifndef _WIN32
      {std::string("\xff") + "0", true},  // not UTF-8: only where variables are bytes
#endif
  };
  shared_signin::testing::ScopedEnv env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    env.set("OMBEL_SHARED_SIGNIN", c.value);
    EXPECT_EQ(shared_signin_enabled(), c.enabled);
  }
}

}  // namespace
}  // namespace signin
