// platform/system on Windows, under wine.
#include <windows.h>
// After windows.h.
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/system.h"
#include "platform/win32_text.h"

namespace {

using platform::win32::to_utf16;

TEST(UnixTime, IsTheSystemClockInMilliseconds) {
  using namespace std::chrono;
  const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const std::int64_t ours = platform::unix_time_ms();
  const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // The two clocks round differently; a second either way is far beyond that.
  EXPECT_GE(ours, before - 1000);
  EXPECT_LE(ours, after + 1000);
}

TEST(TempDir, IsTheUsersTemporaryFolderAndKeepsNonAsciiNames) {
  const auto dir = platform::temp_dir();
  EXPECT_TRUE(dir.is_absolute()) << platform::win32::to_utf8(dir.native());
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_NE(dir.native().back(), L'\\');

  // GetTempPathW takes TMP first; a Persian folder name comes back as it is.
  const auto saved = platform::win32::environment_variable(L"TMP");
  const auto persian = dir / to_utf16("پوشه موقت").value();
  std::filesystem::create_directory(persian);
  ASSERT_EQ(_wputenv_s(L"TMP", persian.c_str()), 0);
  const auto moved = platform::temp_dir();
  ASSERT_EQ(_wputenv_s(L"TMP", saved.value_or(L"").c_str()), 0);
  std::filesystem::remove(persian);
  EXPECT_EQ(moved, persian);
}

TEST(CurrentExe, IsThisProgramsFullPath) {
  auto exe = platform::current_exe();
  ASSERT_TRUE(exe) << exe.error();
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(exe->filename().native(), L"platform_system_win32_test.exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(*exe));
}

TEST(UiLanguage, LocaleNamesMapToWindowsIds) {
  struct Case {
    const char* locale;
    std::uint16_t id;
  };
  // The ids the Linux table gives, from Windows' own locale names.
  const Case cases[] = {
      {"fa", 0x0429},       {"fa_IR", 0x0429},       {"fa_IR.UTF-8", 0x0429},
      {"en", 0x0409},       {"en_US.UTF-8", 0x0409}, {"en_GB.UTF-8", 0x0809},
      {"ar", 0x0401},       {"ar_EG", 0x0C01},       {"de_CH.UTF-8", 0x0807},
      {"de_DE@euro", 0x0407}, {"zh_TW.UTF-8", 0x0404}, {"pt_PT", 0x0816},
      {"en_XX", 0x0409},    {"C", 0},                {"C.UTF-8", 0},
      {"POSIX", 0},         {"xx_YY.UTF-8", 0},      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ui_language_from_locale(c.locale), c.id) << c.locale;
  }
  EXPECT_NE(platform::user_default_ui_language() & 0x3ff, 0);
}

TEST(AppIdentity, IsTheProcesssExplicitAppUserModelId) {
  platform::set_app_identity("io.ombel.desktop.timezone");
  PWSTR id = nullptr;
  const HRESULT read = ::GetCurrentProcessExplicitAppUserModelID(&id);
  // Wine 8 takes the id and keeps nothing to read back.
  if (read == E_NOTIMPL) GTEST_SKIP() << "this system cannot read the id back";
  ASSERT_EQ(read, S_OK);
  EXPECT_EQ(std::wstring(id), L"io.ombel.desktop.timezone");
  ::CoTaskMemFree(id);
}

}  // namespace
