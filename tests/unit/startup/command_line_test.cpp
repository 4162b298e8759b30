#include "src/main/command_line.h"

#include <gtest/gtest.h>

#include "src/signin/command_line_modes.h"
#include "tests/support/test_env.h"

namespace {

using signin::CommandLineMode;

TEST(CommandLine, TheStateFlagWinsAndFlagsMatchExactly) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::optional<CommandLineMode> mode;
  } cases[] = {
      {{"ombel-timezone"}, std::nullopt},
      {{"ombel-timezone", "--ombel-signout"}, CommandLineMode::signout},
      {{"ombel-timezone", "https://app.ombel.ir/", "x", "--ombel-signout"},
       CommandLineMode::signout},
      {{"ombel-timezone", "--ombel-signout", "--ombel-signin-state"},
       CommandLineMode::signin_state},
      {{"ombel-timezone", "--ombel-signin-state", "--ombel-signout"},
       CommandLineMode::signin_state},
      {{"ombel-timezone", "--OMBEL-SIGNOUT"}, std::nullopt},
      {{"ombel-timezone", "--ombel-signout "}, std::nullopt},
      {{"--ombel-signout"}, CommandLineMode::signout},  // the program path is searched too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signin::command_line_mode(c.args), c.mode) << c.args.back();
  }
}

TEST(CommandLine, ArgumentsThatAreNotUnicodeAreFatal) {
  char program[] = "ombel-timezone";
  char good[] = "https://app.ombel.ir/ساعت";
  char bad[] = "https://app.ombel.ir/\xff";
  char* ok_argv[] = {program, good, nullptr};
  EXPECT_EQ(ombel::collect_args(2, ok_argv), (std::vector<std::string>{program, good}));
  char* bad_argv[] = {program, bad, nullptr};
  EXPECT_DEATH(ombel::collect_args(2, bad_argv),
               "not valid Unicode: \"https://app.ombel.ir/\\\\xff\"");
}

TEST(CommandLine, EnvironmentSwitchesOnlyWhenUnset) {
  const char* name = "OMBEL_TEST_SWITCH";
  struct Case {
    const char* before;  // null: unset
    std::string after;
  } cases[] = {{nullptr, "1"}, {"0", "0"}, {"", ""}, {"1", "1"}};
  for (const auto& c : cases) {
#ifdef _WIN32
    // Setting a variable to the empty text through the Windows C runtime removes it instead.
    if (c.before && *c.before == '\0') continue;
#endif
    if (c.before) {
      test_env::set(name, c.before);
    } else {
      test_env::unset(name);
    }
    ombel::set_env_switch_if_unset(name);
    const char* value = std::getenv(name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value, c.after);
  }
  test_env::unset(name);
}

}  // namespace
