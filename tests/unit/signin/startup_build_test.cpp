// The program's windowed start over the framework's fake engine and a real Secret Service (the
// suite runs inside with-keyring): a build that fails ends the program before the sign-in
// hand-off has touched anything; one that succeeds runs it. Each case in its own process, since
// the watcher thread a setup step starts lives as long as the process.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "config/app_context.h"
#include "framework/context.h"
#include "framework/testing/fake_app.h"
#include "src/main/run_shell.h"
#include "tests/unit/signin/signin_test_support.h"

namespace signin {
namespace {

using namespace signin::testing;
using namespace std::chrono_literals;

const std::string kRecord =
    R"({"v":1,"user_id":"u1","refresh_token":"STORED-refresh-0123456789","updated_at":5})";

// A loopback port with nothing behind it: any request of the program is refused at once
// and nothing leaves the machine.
std::string closed_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(fd);
  return std::to_string(ntohs(address.sin_port));
}

class StartupBuild : public ::testing::Test {
 protected:
  StartupBuild() {
    const std::string proxy = "http://127.0.0.1:" + closed_loopback_port();
    env_.set("https_proxy", proxy);
    env_.set("http_proxy", proxy);
    env_.set("no_proxy", std::nullopt);
    env_.set("PATH", "/nonexistent");  // no `reg`: no recorded language
    env_.set("OMBEL_SHARED_SIGNIN", std::nullopt);
    clear_store();
    store_text(kRecord);
  }

  int run(const framework::AppBuild& engine) {
    return ombel::run_shell({"ombel-timezone"}, context_, engine);
  }

  shared_signin::testing::ScopedEnv env_;
  PrivateSigninDir dir_;
  const std::shared_ptr<const framework::AppContext> context_ =
      std::make_shared<const framework::AppContext>(build_app_context(make_asset_table()));
};

TEST_F(StartupBuild, AFailedBuildEndsTheProgramBeforeTheHandOffTakesTheLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The engine fails only after a while, time enough for a hand-off started too early to
  // take the lock and rotate the record.
  EXPECT_DEATH(run(framework::testing::fake_engine("GTK cannot start: no display", 600ms)),
               "^error while running ombel desktop shell: GTK cannot start: no display\n");
  // The lock is taken in the sign-in folder, which only taking it creates.
  EXPECT_FALSE(std::filesystem::exists(dir_.path()));
  EXPECT_EQ(stored_record(), kRecord);
}

TEST_F(StartupBuild, ABuiltAppRunsTheHandOffInItsSetupStep) {
  LogCapture log;
  EXPECT_EQ(run(framework::testing::fake_engine()), 0);
  // The service could not be reached: the lock was taken and given back, the record kept.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"start: own sign-in (offline)"});
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path()));
  EXPECT_FALSE(std::filesystem::exists(dir_.lock_file()));
  EXPECT_EQ(stored_record(), kRecord);
}

}  // namespace
}  // namespace signin
