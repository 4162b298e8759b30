// A real HTTPS server on loopback for tests: a test CA and a server certificate made at start,
// scripted replies per path (with delays and stalled bodies), and a record of every request.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "build_settings.h"

namespace test_support {

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra ones, e.g. Location
  std::chrono::milliseconds head_delay{0};  // wait this long before answering at all
  std::chrono::milliseconds body_stall{0};  // send half the body, then wait this long

  // A reply with `status` and `body`.
  static ScriptedReply with(int status, std::string body) {
    ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  // A 200 reply with `body`.
  static ScriptedReply ok(std::string body) { return with(200, std::move(body)); }
  ScriptedReply& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  ScriptedReply& delay_head(std::chrono::milliseconds d) {
    head_delay = d;
    return *this;
  }
  ScriptedReply& stall_body(std::chrono::milliseconds d) {
    body_stall = d;
    return *this;
  }
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, names as sent
  std::string body;
  int remote_port = 0;  // the client's end of the connection that carried it

  // The value of the first header called `name` (any letter case); empty when absent.
  std::string header(std::string_view name) const;
  // How many headers called `name` arrived.
  std::size_t header_count(std::string_view name) const;
};

// The keys of a server's CA and certificate. Wine's crypt32 now and then finds a valid
// ECDSA-signed chain's signature invalid, so the Windows suites get RSA keys.
enum class KeyKind { ec_p256, rsa_2048 };
#ifdef _WIN32
inline constexpr KeyKind kDefaultKeys = KeyKind::rsa_2048;
#else
inline constexpr KeyKind kDefaultKeys = KeyKind::ec_p256;
#endif

class HttpsTestServer {
 public:
  // Makes a CA and a certificate for `hosts` (names or IP addresses) and listens on
  // 127.0.0.1 at a free port. Paths without a script answer 404.
  explicit HttpsTestServer(std::vector<std::string> hosts = {std::string(build_settings::web_host),
                                                             "127.0.0.1"},
                           KeyKind keys = kDefaultKeys);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  int port() const;
  // A PEM file holding the test CA, for the client to trust.
  const std::string& ca_file() const;
  // "https://HOST:PORT".
  std::string origin(std::string_view host = build_settings::web_host) const;
  // A libcurl resolve entry that sends HOST:PORT to this server.
  std::string resolve_entry(std::string_view host = build_settings::web_host) const;

  // Queues replies for `path` (any method): each request takes the next, the last one stays.
  void script(std::string path, std::vector<ScriptedReply> replies);
  void script(std::string path, ScriptedReply reply) {
    std::vector<ScriptedReply> one;
    one.push_back(std::move(reply));
    script(std::move(path), std::move(one));
  }

  std::vector<RecordedRequest> requests() const;
  void clear_requests();

  // Stops listening and wakes every delayed reply; the destructor does this too.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A loopback port on which nothing listens (taken from the system and released again).
int unused_loopback_port();

}  // namespace test_support
