// The sign-in service client against a real HTTPS server on loopback, reached under the
// platform's host name through a resolve entry and trusted through a CA of the test's own.
#include "shared-signin/src/net/signin_requests.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/https_test_server.h"

namespace shared_signin {
namespace {

using test_support::HttpsTestServer;
using test_support::ScriptedReply;
using namespace std::chrono_literals;

// Has '/', '+' and '=' but nothing JSON must escape, so the wire test can paste it into the
// expected bodies.
const std::string kRefresh = "r3fresh-token/with+signs=";

// Runs `request` and checks that it ended near `deadline`: not before it, and not much after, so
// a deadline that does not work cannot hide behind a later back-stop.
template <class Request>
auto ends_near(std::chrono::milliseconds deadline, Request request) {
  const auto start = std::chrono::steady_clock::now();
  auto result = request();
  const auto took = std::chrono::steady_clock::now() - start;
  // The 50 ms allow for a timer that fires slightly early. With a deadline of 8000 ms, a run
  // between 7950 and 10000 ms passes. These are EXPECTs because the ASSERT macros can't be used in
  // a function that returns a value.
  EXPECT_GE(took, deadline - 50ms);
  EXPECT_LE(took, deadline + 2000ms);
  return result;
}

// One request of the client, reduced to "which error, if any".
struct Request {
  // path is where the server must be scripted for this call to be answered, so the two have to
  // match.
  const char* name;
  const char* path;
  std::function<std::expected<void, NetError>(const SigninClient&)> run;
};

// Drops the reply and keeps the error, so calls with different reply types fit the one signature
// of Request::run.
template <typename T>
std::expected<void, NetError> outcome(const std::expected<T, NetError>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

// The calls that report a NetError, for tests whose expected error doesn't depend on which request
// was made. logout_everywhere is tested separately below.
const Request kRequests[] = {
    {"refresh_session", "/api/auth/refresh",
     [](const SigninClient& c) { return outcome(refresh_session(c, kRefresh)); }},
    {"mint_ticket", "/api/sso/ticket",
     [](const SigninClient& c) { return outcome(mint_ticket(c, "access-token")); }},
    {"exchange_ticket", "/api/sso/client-session",
     [](const SigninClient& c) { return outcome(exchange_ticket(c, "ticket-0123456789")); }},
};

class SigninRequestsTest : public ::testing::Test {
 protected:
  // Only the origin varies. The server's CA and resolve entry are always configured, so a failure
  // against another origin comes from the connection and not from missing trust.
  SigninClient client_for(std::string origin) const {
    return new_signin_client(::testing::TempDir(),
                             signin_http_client({.origin = std::move(origin),
                                                 .ca_file = server_.ca_file(),
                                                 .resolve = {server_.resolve_entry()}}));
  }
  // Builds a new client on each call. Connections belong to a client, so a test about reuse has to
  // keep one in a variable.
  SigninClient client() const { return client_for(server_.origin()); }

  HttpsTestServer server_;
};

// 401 and 403 mean the credentials were refused; the other statuses listed are Unavailable,
// including 400 and 404. The reply body plays no part.
TEST_F(SigninRequestsTest, StatusClasses) {
  const struct {
    int status;
    NetError error;
  } cases[] = {{401, NetError::Refused},     {403, NetError::Refused},
               {400, NetError::Unavailable}, {404, NetError::Unavailable},
               {429, NetError::Unavailable}, {500, NetError::Unavailable},
               {302, NetError::Unavailable}};
  const auto c = client();
  for (const auto& request : kRequests) {
    for (const auto& k : cases) {
      // Scripting a path again replaces its earlier reply. The 302 carries no Location header, so
      // there is nothing to follow and it counts as a plain failure.
      server_.script(request.path, ScriptedReply::with(k.status, R"({"ticket":"x"})"));
      auto result = request.run(c);
      ASSERT_FALSE(result.has_value()) << request.name << " " << k.status;
      EXPECT_EQ(result.error(), k.error) << request.name << " " << k.status;
    }
  }
}

// Nothing listens on the port, so the system refuses the connection at once and no time-out is
// involved.
TEST_F(SigninRequestsTest, RefusedConnectionIsUnavailable) {
  const auto c =
      client_for("https://127.0.0.1:" + std::to_string(test_support::unused_loopback_port()));
  for (const auto& request : kRequests) {
    auto result = request.run(c);
    ASSERT_FALSE(result.has_value()) << request.name;
    EXPECT_EQ(result.error(), NetError::Unavailable) << request.name;
  }
}

TEST_F(SigninRequestsTest, ConnectionThatNeverCompletesItsHandshakeIsUnavailable) {
  // A socket that listens but never accepts: TCP connects, TLS never answers.
#ifdef _WIN32
  WSADATA wsa;
  // Winsock has to be started before the first socket call, or that call fails.
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  int len = sizeof(sockaddr_in);
#else
  // SOCK_CLOEXEC keeps the descriptor from being inherited by a program the process starts.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  socklen_t len = sizeof(sockaddr_in);
#endif
  // Zeroed, so the port stays 0 and bind lets the system pick a free one; getsockname then reads
  // back which it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Once the socket listens, the system completes TCP connections by itself up to the backlog,
  // without an accept. That is what gets the client as far as the TLS handshake.
  ASSERT_EQ(::listen(fd, 4), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const auto c = client_for("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  // The connect time-out of 4 s covers the TLS set-up.
  auto result = ends_near(4000ms, [&] { return refresh_session(c, kRefresh); });
#ifdef _WIN32
  ::closesocket(fd);
#else
  ::close(fd);
#endif
  // Checked only after the socket is closed, because a failing ASSERT leaves the function at once
  // and would skip the close.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), NetError::Unavailable);
}

TEST_F(SigninRequestsTest, ServerThatNeverAnswersTheHeadIsUnavailable) {
  // 30 s is far beyond the client's 8 s limit, so the client has to give up on its own and can't
  // be rescued by the late answer.
  server_.script("/api/auth/refresh", ScriptedReply::ok("{}").delay_head(30s));
  const auto c = client();
  auto result = ends_near(8000ms, [&] { return refresh_session(c, kRefresh); });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), NetError::Unavailable);
}

TEST_F(SigninRequestsTest, BodyThatStallsPastTheTimeOutIsABadReply) {
  server_.script("/api/auth/refresh",
                 ScriptedReply::ok(R"({"token":"t","refreshToken":"r"})").stall_body(30s));
  const auto c = client();
  // The head comes at once; reading the body has 8 s of its own.
  auto result = ends_near(8000ms, [&] { return refresh_session(c, kRefresh); });
  ASSERT_FALSE(result.has_value());
  // Once a good head has arrived, a body that can't be read is BadReply. Unavailable is kept for
  // failures before that point and for bad statuses.
  EXPECT_EQ(result.error(), NetError::BadReply);
}

TEST_F(SigninRequestsTest, BodyGetsItsOwnDeadlineAfterALateHead) {
  // The 5 s stay below the head's limit of 8 s, so that phase passes and the stalled body is what
  // ends the request.
  server_.script(
      "/api/auth/refresh",
      ScriptedReply::ok(R"({"token":"t","refreshToken":"r"})").delay_head(5s).stall_body(30s));
  const auto c = client();
  // 5 s for the head, then a fresh 8 s for the body: one 8 s total would end at 8 s.
  auto result = ends_near(13000ms, [&] { return refresh_session(c, kRefresh); });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), NetError::BadReply);
}

// Both tokens must be present and be strings, though empty ones pass. Unknown members and white
// space around the object are accepted, while other text after its closing brace is refused.
TEST_F(SigninRequestsTest, RefreshReplyChecks) {
  const struct {
    std::string body;
    bool ok;
  } cases[] = {
      {R"({"token":"acc","refreshToken":"rot","extra":[1]})", true},
      {" \n{\"token\":\"\",\"refreshToken\":\"\"}\n ", true},
      {R"({"token":"acc"})", false},
      {R"({"refreshToken":"rot"})", false},
      {R"({"token":1,"refreshToken":"rot"})", false},
      {R"({"token":"acc","refreshToken":null})", false},
      {"", false},
      {"null", false},
      {R"(["acc","rot"])", false},
      {R"({"token":"acc","refreshToken":"rot"}x)", false},
      {R"({"token":"acc","refreshToken":"rot"} {})", false},
      {"not json", false},
  };
  const auto c = client();
  for (const auto& k : cases) {
    server_.script("/api/auth/refresh", ScriptedReply::ok(k.body));
    auto result = refresh_session(c, kRefresh);
    EXPECT_EQ(result.has_value(), k.ok) << k.body;
    // The second condition is needed because a failed EXPECT doesn't stop the loop, and error()
    // must not be called on a result that holds a value.
    if (!k.ok && !result) {
      EXPECT_EQ(result.error(), NetError::BadReply) << k.body;
    }
  }
  // The table checks only success or failure. This part checks that "token" ends up in
  // access_token and "refreshToken" in refresh_token, which a swap would otherwise survive.
  server_.script("/api/auth/refresh", ScriptedReply::ok(R"({"token":"acc","refreshToken":"rot"})"));
  auto ok = refresh_session(c, kRefresh);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->access_token, "acc");
  EXPECT_EQ(ok->refresh_token, "rot");
}

// A ticket needs at least 16 characters: "0123456789abcdef" passes and the same text without its
// last letter doesn't. A number is refused even with 19 digits, because the member must be a
// string.
TEST_F(SigninRequestsTest, MintReplyChecks) {
  const struct {
    std::string body;
    bool ok;
  } cases[] = {
      {R"({"ticket":"0123456789abcdef"})", true},
      {R"({"ticket":"0123456789abcde"})", false},
      {R"({"ticket":1234567890123456789})", false},
      {R"({"tickets":"0123456789abcdef"})", false},
      {R"("0123456789abcdef")", false},
  };
  const auto c = client();
  for (const auto& k : cases) {
    server_.script("/api/sso/ticket", ScriptedReply::ok(k.body));
    auto result = mint_ticket(c, "access");
    EXPECT_EQ(result.has_value(), k.ok) << k.body;
    if (result) {
      EXPECT_EQ(*result, "0123456789abcdef");
    }
    if (!k.ok && !result) {
      EXPECT_EQ(result.error(), NetError::BadReply) << k.body;
    }
  }
}

// The user id has to be a non-empty string inside "user"; an "id" at the top level doesn't count.
// The two tokens must be strings but may be empty, as in the refresh reply.
TEST_F(SigninRequestsTest, ExchangeReplyChecks) {
  const struct {
    std::string body;
    bool ok;
  } cases[] = {
      {R"({"user":{"id":"u1","name":"x"},"token":"acc","refreshToken":"ref"})", true},
      {R"({"user":{"id":"u1"},"token":"","refreshToken":""})", true},
      {R"({"user":{"id":""},"token":"acc","refreshToken":"ref"})", false},
      {R"({"user":{"id":7},"token":"acc","refreshToken":"ref"})", false},
      {R"({"user":"u1","token":"acc","refreshToken":"ref"})", false},
      {R"({"id":"u1","token":"acc","refreshToken":"ref"})", false},
      {R"({"user":{"id":"u1"},"refreshToken":"ref"})", false},
      {R"({"user":{"id":"u1"},"token":"acc"})", false},
  };
  const auto c = client();
  for (const auto& k : cases) {
    server_.script("/api/sso/client-session", ScriptedReply::ok(k.body));
    // Six characters are enough here: the length rule for a minted ticket isn't applied to one
    // that is handed in.
    auto result = exchange_ticket(c, "ticket");
    EXPECT_EQ(result.has_value(), k.ok) << k.body;
    if (!k.ok && !result) {
      EXPECT_EQ(result.error(), NetError::BadReply) << k.body;
    }
  }
  server_.script("/api/sso/client-session",
                 ScriptedReply::ok(R"({"user":{"id":"u1"},"token":"acc","refreshToken":"ref"})"));
  auto ok = exchange_ticket(c, "ticket");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->user_id, "u1");
  EXPECT_EQ(ok->access_token, "acc");
  EXPECT_EQ(ok->refresh_token, "ref");
}

// The calls below must be made in the order of the expected table, because recorded requests are
// compared with it by index.
TEST_F(SigninRequestsTest, RequestsOnTheWire) {
  server_.script("/api/auth/refresh", ScriptedReply::ok(R"({"token":"a","refreshToken":"b"})"));
  server_.script("/api/sso/ticket", ScriptedReply::ok(R"({"ticket":"0123456789abcdef"})"));
  server_.script("/api/sso/client-session",
                 ScriptedReply::ok(R"({"user":{"id":"u"},"token":"a","refreshToken":"b"})"));
  server_.script("/api/auth/logout", ScriptedReply::ok("{}"));
  const auto c = client();
  ASSERT_TRUE(refresh_session(c, kRefresh).has_value());
  // Trailing white space would be sent too, but a server's header parser drops it.
  ASSERT_TRUE(mint_ticket(c, " acc\ttoken").has_value());
  // The quotation mark shows that the ticket is escaped as JSON, and the outer spaces that it
  // isn't trimmed.
  ASSERT_TRUE(exchange_ticket(c, " tick\"et ").has_value());
  // The request is over when this returns: the count below relies on it being recorded already.
  logout_everywhere(c, kRefresh);

  const struct {
    const char* path;
    std::string body;
    // Empty means the header must not be sent. In the ticket entry, the first of the two spaces
    // after "Bearer" is the separator and the second belongs to the token.
    std::string authorization;
  } expected[] = {
      {"/api/auth/refresh", R"({"refreshToken":")" + kRefresh + R"("})", ""},
      {"/api/sso/ticket", R"({"panel":"oret-desktop"})", "Bearer  acc\ttoken"},
      {"/api/sso/client-session", R"({"ticket":" tick\"et "})", ""},
      {"/api/auth/logout", R"({"everywhere":true,"refreshToken":")" + kRefresh + R"("})", ""},
  };
  const auto requests = server_.requests();
  // Fatal, because the loop indexes expected by the number of requests received.
  ASSERT_EQ(requests.size(), std::size(expected));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, expected[i].path);
    EXPECT_EQ(r.body, expected[i].body) << r.path;
    // The host name from the URL is sent and not the loopback address it resolves to. The port is
    // part of the header because it isn't the default one for HTTPS.
    EXPECT_EQ(r.header("Host"),
              std::string(build_settings::web_host) + ":" + std::to_string(server_.port()))
        << r.path;
    EXPECT_EQ(r.header("User-Agent"), "OmbelDesktop-Signin/0.1.0") << r.path;
    EXPECT_EQ(r.header("Accept"), "*/*") << r.path;
    EXPECT_EQ(r.header("Content-Type"), "application/json") << r.path;
    // Counting tells a missing header from an empty one; the comparison on the next line expects
    // "" for both.
    EXPECT_EQ(r.header_count("Authorization"), expected[i].authorization.empty() ? 0u : 1u);
    EXPECT_EQ(r.header("Authorization"), expected[i].authorization) << r.path;
    // With "Expect: 100-continue" a client may hold back the body until the server sends an
    // interim answer, which would add a delay to these small requests.
    EXPECT_EQ(r.header_count("Expect"), 0u) << r.path;
  }
}

TEST_F(SigninRequestsTest, AClientsRequestsShareOneConnection) {
  server_.script("/api/auth/refresh", ScriptedReply::ok(R"({"token":"a","refreshToken":"b"})"));
  // Two replies are served in order, first the 500 and then the ticket. The single refresh reply
  // above is used again for the last call.
  server_.script("/api/sso/ticket", {ScriptedReply::with(500, "{}"),
                                     ScriptedReply::ok(R"({"ticket":"0123456789abcdef"})")});
  const auto c = client();
  ASSERT_TRUE(refresh_session(c, kRefresh).has_value());
  ASSERT_FALSE(mint_ticket(c, "acc").has_value());
  ASSERT_TRUE(mint_ticket(c, "acc").has_value());
  // client() makes a second client here, while the three calls before it share c.
  ASSERT_TRUE(refresh_session(client(), kRefresh).has_value());

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The second request goes over the first one's connection; after an answer whose body is
  // never read the connection is closed, and another client has connections of its own.
  EXPECT_EQ(requests[1].remote_port, requests[0].remote_port);
  EXPECT_NE(requests[2].remote_port, requests[1].remote_port);
  EXPECT_NE(requests[3].remote_port, requests[2].remote_port);
}

// A line break in the token would end the Authorization header and let the rest pass as another
// header. The token is checked before sending, and refusal is reported as Unavailable. A tab is
// allowed, as the wire test shows.
TEST_F(SigninRequestsTest, AccessTokenWithAControlCharacterSendsNothing) {
  server_.script("/api/sso/ticket", ScriptedReply::ok(R"({"ticket":"0123456789abcdef"})"));
  const auto c = client();
  // The explicit length of 7 keeps the embedded NUL. Built from the bare literal, the string would
  // stop at "acc", which is a valid token.
  const std::string tokens[] = {"acc\ntoken", "acc\rtoken", std::string("acc\0tok", 7),
                                "acc\x7Ftok", "acc\x01tok"};
  for (const auto& token : tokens) {
    auto result = mint_ticket(c, token);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), NetError::Unavailable);
  }
  // The server has a good ticket ready, so the failures above can only come from the client
  // itself.
  EXPECT_TRUE(server_.requests().empty());
}

// Reaching the end is the main check: neither an error status, a body that isn't JSON nor a
// refused connection may stop the caller.
TEST_F(SigninRequestsTest, LogoutIgnoresEveryOutcome) {
  for (int status : {200, 401, 500}) {
    server_.script("/api/auth/logout", ScriptedReply::with(status, "not json"));
    logout_everywhere(client(), kRefresh);
  }
  logout_everywhere(
      client_for("https://127.0.0.1:" + std::to_string(test_support::unused_loopback_port())),
      kRefresh);
  // One request for each of the three statuses; the fourth call went to the port with no listener.
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(SigninRequestsTest, RedirectsAreFollowedOnlyOverHttps) {
  server_.script("/api/auth/refresh",
                 ScriptedReply::with(307, "").header("Location", server_.origin() + "/moved"));
  server_.script("/moved", ScriptedReply::ok(R"({"token":"a","refreshToken":"b"})"));
  EXPECT_TRUE(refresh_session(client(), kRefresh).has_value());
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, requests[0].body);  // 307 keeps the POST and its body

  // Same host, port and path as the redirect that worked, so the scheme is the only thing that can
  // make this one fail.
  const auto plain = "http://" + std::string(build_settings::web_host) + ":" +
                     std::to_string(server_.port()) + "/moved";
  server_.script("/api/auth/refresh", ScriptedReply::with(307, "").header("Location", plain));
  auto downgraded = refresh_session(client(), kRefresh);
  ASSERT_FALSE(downgraded.has_value());
  EXPECT_EQ(downgraded.error(), NetError::Unavailable);

  // A redirect to itself: ten are followed, then the eleventh 3xx ends the request.
  server_.clear_requests();
  server_.script("/api/auth/refresh", ScriptedReply::with(307, "").header(
                                          "Location", server_.origin() + "/api/auth/refresh"));
  auto looping = refresh_session(client(), kRefresh);
  ASSERT_FALSE(looping.has_value());
  EXPECT_EQ(looping.error(), NetError::Unavailable);
  // The first request and the ten followed redirects make 11. The reply to the last is not
  // followed any more, and its 307 is reported as Unavailable.
  EXPECT_EQ(server_.requests().size(), 11u);
}

// other exists only for its CA file. The client trusts that CA while talking to server_, so the
// certificate check has to fail.
TEST_F(SigninRequestsTest, CertificateOfAnotherCaIsUnavailable) {
  HttpsTestServer other;
  const auto c = new_signin_client(
      ::testing::TempDir(),
      signin_http_client({.origin = server_.origin(),
                          .ca_file = other.ca_file(),
                          .resolve = {server_.resolve_entry()}}));
  server_.script("/api/auth/refresh", ScriptedReply::ok(R"({"token":"a","refreshToken":"b"})"));
  auto result = refresh_session(c, kRefresh);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), NetError::Unavailable);
  // The handshake fails before any HTTP is sent, so the refresh token never leaves the client.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(SigninRequestsTest, UntrustedCertificateIsUnavailable) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test body, so nothing below it runs on Windows.
  GTEST_SKIP() << "wine's Schannel accepts an unknown CA when no CA file is given";
#endif
  // An empty ca_file leaves only the system's own trusted roots, which don't include the test's
  // CA.
  const auto c = new_signin_client(
      ::testing::TempDir(),
      signin_http_client(
          {.origin = server_.origin(), .ca_file = {}, .resolve = {server_.resolve_entry()}}));
  server_.script("/api/auth/refresh", ScriptedReply::ok(R"({"token":"a","refreshToken":"b"})"));
  auto result = refresh_session(c, kRefresh);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), NetError::Unavailable);
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace shared_signin
