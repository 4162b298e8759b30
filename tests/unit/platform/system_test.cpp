/*
 * Runs the platform queries for UI language, temporary directory, executable path, program name
 * and process id against the real process environment. Tests that depend on environment variables
 * set them through ScopedEnv, whose destructor puts the earlier state back before the next case.
 * The executable path is asked twice, once from a helper program started through run_and_capture
 * and once in this process.
 */
#include "platform/system.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>

#include "platform/process.h"

namespace {

// Sets or unsets environment variables for one scope.
class ScopedEnv {
 public:
  // The old value is copied into a string before the change, because setenv may invalidate the
  // pointer getenv returned. An empty optional removes the variable, while an empty string keeps
  // it set with no text.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Holds just the pointer, so the name must outlive the object. String literals do.
  const char* name_;
  // Stays empty when the variable did not exist, so the destructor removes it instead of leaving
  // an empty one behind.
  std::optional<std::string> old_;
};

TEST(UiLanguage, LocaleNamesMapToWindowsIds) {
  struct Case {
    const char* locale;
    std::uint16_t id;
  };
  // A Windows language id keeps the language in its low ten bits and the region above them: 0x0409
  // and 0x0809 share language 0x09 and differ in region 1 and 2.
  const Case cases[] = {
      {"fa", 0x0429},
      {"fa_IR", 0x0429},
      {"fa_IR.UTF-8", 0x0429},
      {"fa_AF.UTF-8", 0x0429},  // no own id for the pair: the language's
      {"en", 0x0409},
      {"en_US.UTF-8", 0x0409},
      {"en_GB.UTF-8", 0x0809},
      {"en_AU", 0x0C09},
      {"en_XX", 0x0409},
      {"ar", 0x0401},
      {"ar_SA.UTF-8", 0x0401},
      {"ar_EG", 0x0C01},
      {"de", 0x0407},
      {"de_DE@euro", 0x0407},
      {"de_CH.UTF-8", 0x0807},
      {"fr", 0x040C},
      {"fr_CA", 0x0C0C},
      {"es", 0x0C0A},
      {"es_MX.UTF-8", 0x080A},
      {"ru_RU.KOI8-R", 0x0419},
      {"tr_TR", 0x041F},
      {"zh", 0x0804},
      {"zh_TW.UTF-8", 0x0404},
      {"ja_JP.eucJP", 0x0411},
      {"pt", 0x0416},
      {"pt_PT", 0x0816},
      {"ko_KR", 0x0412},
      {"it@euro", 0x0410},
      {"C", 0},
      {"C.UTF-8", 0},
      {"POSIX", 0},
      {"xx_YY.UTF-8", 0},
      {"", 0},
      {"_US", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ui_language_from_locale(c.locale), c.id) << c.locale;
  }
}

TEST(UiLanguage, FirstSetVariableOfLcAllLcMessagesLangWins) {
  using V = std::optional<std::string>;
  struct Case {
    V lc_all, lc_messages, lang;
    std::uint16_t id;
  };
  const Case cases[] = {
      {"fa_IR.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", 0x0429},
      {std::nullopt, "en_GB.UTF-8", "fa_IR.UTF-8", 0x0809},
      {"", "", "ar_SA.UTF-8", 0x0401},  // empty counts as unset
      {std::nullopt, std::nullopt, "fa", 0x0429},
      {"C", std::nullopt, "fa_IR.UTF-8", 0},  // a set "C" is an answer, not a gap
      {std::nullopt, std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lc_all.value_or("-") + " " + c.lc_messages.value_or("-") + " " +
                 c.lang.value_or("-"));
    // A nullopt also removes a value inherited from the shell. The three objects end with the loop
    // pass, so the next row starts from the original environment.
    ScopedEnv a("LC_ALL", c.lc_all), m("LC_MESSAGES", c.lc_messages), l("LANG", c.lang);
    EXPECT_EQ(platform::user_default_ui_language(), c.id);
  }
}

TEST(TempDir, FollowsTmpdirElseTmp) {
  {
    ScopedEnv t("TMPDIR", "/var/tmp/ombel test");
    EXPECT_EQ(platform::temp_dir(), "/var/tmp/ombel test");
  }
  {
    ScopedEnv t("TMPDIR", std::nullopt);
    EXPECT_EQ(platform::temp_dir(), "/tmp");
  }
  {
    ScopedEnv t("TMPDIR", "");
    EXPECT_EQ(platform::temp_dir(), "/tmp");
  }
}

TEST(CurrentExe, IsTheRunningProgramsPath) {
  // Asked from another program, so the answer is not just our own name.
  auto output = platform::run_and_capture({.program = PROCESS_TOOL, .args = {"exe"}});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->status.code, 0) << output->err;
  // canonical resolves symbolic links in the build path. The output is compared whole, so a
  // trailing newline would fail.
  EXPECT_EQ(std::filesystem::path(output->out), std::filesystem::canonical(PROCESS_TOOL));

  auto ours = platform::current_exe();
  ASSERT_TRUE(ours) << ours.error();
  EXPECT_TRUE(ours->is_absolute());
  EXPECT_EQ(ours->filename(), "platform_system_test");
}

TEST(AppIdentity, BecomesTheProgramName) {
  platform::set_app_identity("io.ombel.desktop.timezone");
  ASSERT_NE(g_get_prgname(), nullptr);
  EXPECT_STREQ(g_get_prgname(), "io.ombel.desktop.timezone");
}

TEST(ProcessId, MatchesWhatTheSystemShowsForUs) {
  auto self = std::filesystem::read_symlink("/proc/self");
  // The target of /proc/self is the reading process's id in decimal, which gives an answer
  // independent of the function under test.
  EXPECT_EQ(std::to_string(platform::current_process_id()), self.string());
}

}  // namespace
