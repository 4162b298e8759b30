// The sign-in directory, device lock and marker on Windows, under wine. Wine hands the Unix
// environment through, so each case sets the variables the directory is computed from.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/win32_text.h"
#include "shared-signin/src/device_lock.h"
#include "shared-signin/src/signin_dir.h"
#include "shared-signin/src/signout_marker.h"
#include "tests/unit/shared-signin/device_lock_fixture.h"
#include "tests/unit/shared-signin/scoped_env.h"

namespace shared_signin {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::DeviceLockTest;
using testing::ScopedEnv;

std::string utf8(const fs::path& path) { return platform::win32::to_utf8(path.native()); }

TEST(SigninDirWindows, IsInTheUsersTemporaryFolderUnlessTheEnvironmentSaysOtherwise) {
  const fs::path tmp = fs::temp_directory_path() / platform::win32::to_utf16("موقت").value();
  fs::create_directories(tmp);
  const std::string t = utf8(tmp);
  struct Case {
    const char* name;
    std::optional<std::string> signin_dir, runtime_dir, home;
    std::string expected;
  } cases[] = {
      {"nothing set: the usual Windows case", {}, {}, {}, t + "\\ombel-signin-84222325"},
      {"HOME a", {}, {}, "a", t + "\\ombel-signin-8601ec8c"},
      {"HOME /home/user keeps the leading zero",
       {},
       {},
       "/home/user",
       t + "\\ombel-signin-09ba673d"},
      {"runtime dir first", {}, "D:\\run", "a", "D:\\run\\ombel-signin-8601ec8c"},
      {"empty runtime dir ignored", {}, "", "a", t + "\\ombel-signin-8601ec8c"},
      {"explicit directory as is", "C:\\پوشه\\ورود", "D:\\run", "a", "C:\\پوشه\\ورود"},
      {"empty explicit directory ignored", "", {}, {}, t + "\\ombel-signin-84222325"},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("TMP", t);
    env.set("OMBEL_SIGNIN_DIR", c.signin_dir);
    env.set("XDG_RUNTIME_DIR", c.runtime_dir);
    env.set("HOME", c.home);
    EXPECT_EQ(utf8(signin_dir()), c.expected) << c.name;
  }
  // A HOME that is not valid UTF-16 hashes like none.
  ScopedEnv env;
  env.set("TMP", t);
  env.set("OMBEL_SIGNIN_DIR", {});
  env.set("XDG_RUNTIME_DIR", {});
  env.set("HOME", {});
  const wchar_t lone[] = {0xD800, L'a', 0};
  ::SetEnvironmentVariableW(L"HOME", lone);
  EXPECT_EQ(utf8(signin_dir()), t + "\\ombel-signin-84222325");
  fs::remove_all(tmp);
}

TEST_F(DeviceLockTest, AWaiterSeesTheHoldersFileAndItsContent) {
  auto lock = acquire_device_lock(dir_, milliseconds(0));
  ASSERT_TRUE(lock.has_value()) << lock.error().message;
  // The holder keeps the file open; the sharing it allows lets a peer read it and its time.
  EXPECT_EQ(content(lock_path()), std::to_string(::GetCurrentProcessId()) + "\n");
  EXPECT_TRUE(platform::entry_info(lock_path()));
  auto peer = acquire_device_lock(dir_, milliseconds(100));
  ASSERT_FALSE(peer.has_value());
  EXPECT_EQ(peer.error().kind, LockError::Kind::Busy);
  EXPECT_TRUE(device_lock_still_held(*lock));
}

TEST_F(DeviceLockTest, AStalledHolderAndATakerNeverBothHoldIt) {
  auto first = acquire_device_lock(dir_, milliseconds(0));
  ASSERT_TRUE(first.has_value());
  set_age(lock_path(), 25);
  auto second = acquire_device_lock(dir_, milliseconds(200));
  if (second) {
    // The name went at once (Windows 10 and later): the first holder knows it lost the lock,
    // and its release leaves the second holder's file.
    EXPECT_FALSE(device_lock_still_held(*first));
    release_device_lock(*first);
    EXPECT_TRUE(device_lock_still_held(*second));
  } else {
    // The deletion waits for the first holder's handle (as in wine): the first still holds it.
    EXPECT_EQ(second.error().kind, LockError::Kind::Busy);
    EXPECT_TRUE(device_lock_still_held(*first));
    release_device_lock(*first);
    EXPECT_FALSE(fs::exists(lock_path()));
    EXPECT_TRUE(acquire_device_lock(dir_, milliseconds(0)).has_value());
  }
}

TEST_F(DeviceLockTest, ALockFolderOthersMayWriteIsClosedToThemAndAFileInItsPlaceRefused) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "x";
  auto refused = acquire_device_lock(dir_ / "file", milliseconds(0));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, LockError::Kind::Io);
  EXPECT_NE(refused.error().message.find("refused folder"), std::string::npos)
      << refused.error().message;
}

TEST(SignedOutAtWindows, OnlyASmallFileCountsAndNothingElseIsWritten) {
  const fs::path dir = fs::temp_directory_path() / platform::win32::to_utf16("نشانه").value();
  const fs::path marker = dir / "signed-out-at";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(marker) << std::string(4094, ' ') << "17";  // exactly 4 KiB
  EXPECT_EQ(read_signed_out_at(dir), 17);
  std::ofstream(marker) << std::string(4096, ' ') << "17";
  EXPECT_EQ(read_signed_out_at(dir), 0);
  ASSERT_TRUE(write_signed_out_at(dir, 42));
  EXPECT_EQ(read_signed_out_at(dir), 42);
  fs::remove(marker);
  fs::create_directory(marker);
  EXPECT_EQ(read_signed_out_at(dir), 0);
  EXPECT_FALSE(write_signed_out_at(dir, 43));
  EXPECT_TRUE(fs::is_directory(marker));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace shared_signin
