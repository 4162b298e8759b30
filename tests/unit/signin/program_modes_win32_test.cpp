// The real ombel-timezone.exe under wine: its command-line modes against the Credential
// Manager, the sign-in directory under the temporary folder and a loopback sign-in service,
// and a window start that ends as a failed setup does. The program reaches the service the
// way it reaches any host through a proxy: https_proxy names a CONNECT proxy here that
// tunnels to the loopback HTTPS server.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "platform/credential_store.h"
#include "platform/process.h"
#include "platform/win32_text.h"
#include "shared-signin/src/device_lock.h"
#include "shared-signin/src/signin_client.h"
#include "shared-signin/src/signin_dir.h"
#include "shared-signin/src/vault.h"
#include "tests/support/https_test_server.h"
#include "tests/unit/shared-signin/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using shared_signin::testing::ScopedEnv;
using test_support::HttpsTestServer;
using test_support::ScriptedReply;

// The C runtime's text streams end each line the Windows way.
#define EOL "\r\n"

const std::string kRecordText =
    R"({"v":1,"user_id":"u1","refresh_token":"exe-refresh-token","updated_at":1})";

// A loopback proxy that answers every CONNECT with a tunnel to one local port.
class ConnectProxy {
 public:
  explicit ConnectProxy(int target_port) : target_port_(target_port) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup");
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("proxy listener");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~ConnectProxy() {
    ::closesocket(listener_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (SOCKET s : open_) ::closesocket(s);
    for (auto& t : tunnels_) t.join();
    ::WSACleanup();
  }
  int port() const { return port_; }
  std::vector<std::string> connects() const {
    std::lock_guard lock(mutex_);
    return connects_;
  }

 private:
  void accept_loop() {
    for (;;) {
      const SOCKET client = ::accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::lock_guard lock(mutex_);
      open_.push_back(client);
      tunnels_.emplace_back([this, client] { tunnel(client); });
    }
  }
  void tunnel(SOCKET client) {
    std::string head;
    char c;
    while (!head.ends_with("\r\n\r\n") && ::recv(client, &c, 1, 0) == 1) head += c;
    const auto target_start = head.find(' ') + 1;
    const std::string target = head.substr(target_start, head.find(' ', target_start) - target_start);
    {
      std::lock_guard lock(mutex_);
      connects_.push_back(head.starts_with("CONNECT ") ? target : "not a CONNECT: " + head);
    }
    const SOCKET server = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(target_port_));
    {
      std::lock_guard lock(mutex_);
      open_.push_back(server);
    }
    if (!head.starts_with("CONNECT ") ||
        ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::shutdown(client, SD_BOTH);
      return;
    }
    const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    ::send(client, ok.data(), static_cast<int>(ok.size()), 0);
    std::thread back([client, server] { pump(server, client); });
    pump(client, server);
    back.join();
  }
  static void pump(SOCKET from, SOCKET to) {
    char buffer[16384];
    for (;;) {
      const int n = ::recv(from, buffer, sizeof buffer, 0);
      if (n <= 0 || ::send(to, buffer, n, 0) != n) break;
    }
    ::shutdown(to, SD_SEND);
  }

  int target_port_;
  int port_ = 0;
  SOCKET listener_ = INVALID_SOCKET;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<SOCKET> open_;
  std::vector<std::thread> tunnels_;
  std::vector<std::string> connects_;
};

class ProgramModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = fs::temp_directory_path() /
            platform::win32::to_utf16(
                std::string("ombel-exe-") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())
                .value();
    fs::remove_all(temp_);
    fs::create_directories(temp_);
    // The sign-in directory comes from the temporary folder alone, as on a usual Windows
    // machine; wine would hand the Unix HOME and XDG_RUNTIME_DIR through otherwise.
    const std::string t = platform::win32::to_utf8(temp_.native());
    env_.set("TMP", t);
    env_.set("TEMP", t);
    env_.set("OMBEL_SIGNIN_DIR", {});
    env_.set("XDG_RUNTIME_DIR", {});
    env_.set("HOME", {});
    // Windows' variable names ignore letter case: https_proxy is HTTPS_PROXY too.
    env_.set("https_proxy", "http://127.0.0.1:" + std::to_string(proxy_.port()));
    env_.set("no_proxy", {});
    ASSERT_TRUE(shared_signin::vault_delete(shared_signin::vault_identity()));
  }
  void TearDown() override {
    ASSERT_TRUE(shared_signin::vault_delete(shared_signin::vault_identity()));
    fs::remove_all(temp_);
  }

  static platform::ProcessOutput run(std::vector<std::string> args) {
    auto done = platform::run_and_capture({.program = OMBEL_TIMEZONE_EXE, .args = std::move(args)});
    if (!done) ADD_FAILURE() << done.error();
    return done ? *done : platform::ProcessOutput{};
  }
  static std::optional<std::string> stored() {
    auto r = platform::credential_read("ir.ombel.desktop.signin", "shared");
    return r ? *r : std::nullopt;
  }
  static void store_record() {
    ASSERT_TRUE(shared_signin::vault_write(shared_signin::vault_identity(), kRecordText));
  }
  std::size_t logout_requests() const {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path == "/api/auth/logout";
    return n;
  }

  HttpsTestServer server_;
  ConnectProxy proxy_{server_.port()};
  ScopedEnv env_;
  fs::path temp_;
};

TEST_F(ProgramModesTest, SigninStateFollowsTheCredentialManager) {
  auto out = run({"--ombel-signin-state"});
  EXPECT_EQ(out.status.code, 0);
  EXPECT_EQ(out.out, "shared sign-in: signed out" EOL);
  EXPECT_EQ(out.err, "");

  store_record();
  out = run({"--ombel-signin-state"});
  EXPECT_EQ(out.status.code, 0);
  EXPECT_EQ(out.out, "shared sign-in: signed in" EOL);
  // Asking never changes what is stored.
  EXPECT_EQ(stored(), kRecordText);
}

TEST_F(ProgramModesTest, SignoutDeletesTheRecordTellsTheServiceAndRaisesTheMarker) {
  server_.script("/api/auth/logout", ScriptedReply::ok("{}"));
  store_record();
  const fs::path marker = shared_signin::signin_dir() / "signed-out-at";
  ASSERT_EQ(marker.parent_path().parent_path(), temp_);

  const auto out = run({"--ombel-signout"});
  EXPECT_EQ(out.status.code, 0) << out.err;
  EXPECT_EQ(out.out, "shared sign-in: signed out (record removed)" EOL);
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_TRUE(fs::is_regular_file(marker));
  EXPECT_EQ(logout_requests(), 1u);
  for (const auto& r : server_.requests()) {
    if (r.path == "/api/auth/logout") {
      EXPECT_NE(r.body.find("exe-refresh-token"), std::string::npos);
    }
  }
  const auto connects = proxy_.connects();
  ASSERT_FALSE(connects.empty());
  EXPECT_EQ(connects.front(), std::string(build_settings::web_host) + ":443");

  // Nothing left: a second run says so and still succeeds.
  const auto again = run({"--ombel-signin-state", "--ombel-signout"});
  EXPECT_EQ(again.status.code, 0);
  EXPECT_EQ(again.out, "shared sign-in: signed out" EOL);
}

TEST_F(ProgramModesTest, SignoutGivesUpAfterAboutThreeSecondsWhileAnotherHolderHasTheLock) {
  server_.script("/api/auth/logout", ScriptedReply::ok("{}"));
  store_record();
  // This test process is the other holder: the lock file is fresh and stays so.
  auto lock = shared_signin::acquire_device_lock(shared_signin::signin_dir(),
                                                 std::chrono::milliseconds(0));
  ASSERT_TRUE(lock.has_value()) << lock.error().message;

  const auto started = std::chrono::steady_clock::now();
  const auto out = run({"--ombel-signout"});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(out.status.code, 2);
  EXPECT_EQ(out.out, "");
  EXPECT_TRUE(out.err.starts_with("shared sign-in: sign-out failed (")) << out.err;
  // The program's own wait, plus wine starting a process.
  EXPECT_GE(took.count(), 2.9);
  EXPECT_LE(took.count(), 8.0);
  EXPECT_EQ(stored(), kRecordText);
  EXPECT_EQ(logout_requests(), 0u);
  EXPECT_FALSE(fs::exists(shared_signin::signin_dir() / "signed-out-at"));
}

TEST_F(ProgramModesTest, StartingAWindowWithoutTheWebViewLoaderEndsAsAFailedSetup) {
  // A non-ASCII address reaches the program as typed, not through the ANSI code page (which
  // would turn the Persian letters into "?" and the "ü" into a byte that is not UTF-8: a fatal
  // start).
  for (const auto& args : {std::vector<std::string>{},
                           std::vector<std::string>{"https://" +
                                                    std::string(build_settings::web_host)},
                           std::vector<std::string>{"https://" +
                                                    std::string(build_settings::web_host) +
                                                    "/app/ساعت?city=Zürich"}}) {
    const auto out = run(args);
    // abort()'s status on Windows, as every fatal fault of the program ends.
    EXPECT_EQ(out.status.code, 3);
    EXPECT_EQ(out.out, "");
    EXPECT_TRUE(out.err.starts_with("Failed to setup app: the WebView2 loader is missing: no "
                                    "WebView2Loader.dll beside the program ("))
        << out.err;
  }
  // No sign-in work ran before the failed start.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(proxy_.connects().empty());
}

}  // namespace
