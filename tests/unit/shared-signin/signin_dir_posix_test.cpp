// The sign-in directory from the Linux environment, and markers planted as links or pipes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "shared-signin/src/signin_dir.h"
#include "shared-signin/src/signout_marker.h"
#include "tests/unit/shared-signin/scoped_env.h"

namespace shared_signin {
namespace {

using testing::ScopedEnv;
namespace fs = std::filesystem;

// nullopt stands for a variable that isn't set and "" for one set to nothing; the cases expect
// both to be passed over.
struct DirCase {
  const char* name;
  std::optional<std::string> signin_dir, runtime_dir, home, tmpdir;
  std::string expected;
};

// An explicit directory wins and is used without a suffix. Next comes the runtime directory, then
// the temporary one, both with "ombel-signin-" and eight hex digits of the HOME hash appended. So
// "/run/user/7" with HOME "a" gives "/run/user/7/ombel-signin-8601ec8c".
TEST(SigninDir, FollowsTheEnvironment) {
  const DirCase cases[] = {
      {"nothing set", {}, {}, {}, "/t", "/t/ombel-signin-84222325"},
      {"HOME a", {}, {}, "a", "/t", "/t/ombel-signin-8601ec8c"},
      {"HOME /home/user keeps the leading zero",
       {},
       {},
       "/home/user",
       "/t",
       "/t/ombel-signin-09ba673d"},
      {"HOME that is not UTF-8 hashes like none", {}, {}, "\xFF", "/t", "/t/ombel-signin-84222325"},
      {"runtime dir first", {}, "/run/user/7", "a", "/t", "/run/user/7/ombel-signin-8601ec8c"},
      {"empty runtime dir ignored", {}, "", "a", "/t", "/t/ombel-signin-8601ec8c"},
      {"explicit directory as is", "/x/y", "/run/user/7", "a", "/t", "/x/y"},
      {"relative explicit directory as is", "rel dir", {}, {}, "/t", "rel dir"},
      {"empty explicit directory ignored", "", "/run/user/7", "/home/user", "/t",
       "/run/user/7/ombel-signin-09ba673d"},
  };
  const fs::path tmp = fs::path(::testing::TempDir()) / ("signin-dir-" + std::to_string(getpid()));
  fs::create_directories(tmp);
  // Taken by value because the placeholder "/t" is replaced in the copy.
  for (auto c : cases) {
    if (c.tmpdir) c.tmpdir = tmp.string();
    // Cuts off the three characters "/t/", so "/t/ombel-signin-8601ec8c" becomes that name below
    // tmp. The slash has to go as well: joining an absolute path with operator/ would discard tmp.
    if (c.expected.starts_with("/t/")) c.expected = (tmp / c.expected.substr(3)).string();
    ScopedEnv env;
    env.set("OMBEL_SIGNIN_DIR", c.signin_dir);
    env.set("XDG_RUNTIME_DIR", c.runtime_dir);
    env.set("HOME", c.home);
    env.set("TMPDIR", c.tmpdir);
    EXPECT_EQ(signin_dir(), fs::path(c.expected)) << c.name;
  }
  fs::remove_all(tmp);
}

// A planted marker must read as 0 and quickly. An oversized regular file may be replaced by the
// next write, while links and pipes are refused and left alone.
TEST(SignedOutAt, OnlyASmallRegularFileOfTheUsersCounts) {
  const fs::path dir = fs::path(::testing::TempDir()) / "marker-planted";
  const fs::path marker = dir / "signed-out-at";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // A valid stamp, so a read that followed the link would return 17 instead of 0, and a write
  // through it would change this text.
  std::ofstream(dir / "target") << "17\n";
  const struct {
    const char* name;
    std::function<void()> plant;
    bool replaced;  // written over by the next sign-out
  } cases[] = {
      {"link to a marker", [&] { fs::create_symlink(dir / "target", marker); }, false},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", marker); }, false},
      {"named pipe", [&] { ASSERT_EQ(::mkfifo(marker.c_str(), 0666), 0); }, false},
      {"more than 4 KiB", [&] { std::ofstream(marker) << std::string(4096, ' ') << "17"; }, true},
  };
  for (const auto& c : cases) {
    c.plant();
    // The time limit turns a blocking read into a failure: a plain open of a pipe waits for a
    // writer, and /dev/zero never reaches an end.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_signed_out_at(dir), 0) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.name;
    // Nothing is written through a link or into a pipe either.
    EXPECT_EQ(write_signed_out_at(dir, 42), c.replaced) << c.name;
    // Removes the link itself and not its target, and frees the name for the next case.
    fs::remove(marker);
  }
  std::ifstream in(dir / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "17\n");
  // 4094 spaces and two digits make 4096 bytes, which still counts. The refused case above has
  // 4096 spaces and two digits, 4098 bytes.
  std::ofstream(marker) << std::string(4094, ' ') << "17";  // exactly 4 KiB
  EXPECT_EQ(read_signed_out_at(dir), 17);
  fs::remove_all(dir);
}

// The mode has to be asked for when the file is created: under the common umask 022, a file opened
// with 0666 would end up as 0644 and fail here.
TEST(SignedOutAt, AnAbsentMarkerIsCreatedWithMode0600) {
  const fs::path dir = fs::path(::testing::TempDir()) / "marker-mode";
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_TRUE(write_signed_out_at(dir, 44));
  EXPECT_EQ(fs::status(dir / "signed-out-at").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace shared_signin
