// The HTTP client of the sign-in service: HTTPS POSTs of JSON bodies over libcurl, with the
// time-outs and reply classes every sign-in request shares.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"

namespace shared_signin {

// The platform's web origin that serves the sign-in service (no trailing slash).
inline constexpr std::string_view SIGNIN_ORIGIN = build_settings::signin_origin;

inline constexpr std::string_view kSigninUserAgent = "OmbelDesktop-Signin/0.1.0";

enum class NetError : std::uint8_t {
  Refused = 0,      // HTTP 401 or 403
  Unavailable = 1,  // no response head in time, a bad header value, or another non-2xx status
  BadReply = 2,     // 2xx, but the body failed, took too long, is not JSON or lacks a field
};

// Only the tests set these: they run the service on loopback with a CA of their own.
struct HttpTestOptions {
  std::string origin;                // replaces SIGNIN_ORIGIN when not empty
  std::string ca_file;               // trusted instead of the system's CAs when not empty
  std::vector<std::string> resolve;  // libcurl "HOST:PORT:ADDRESS" entries
};

struct HttpHeader {
  std::string name;
  std::string value;
};

// A response whose head arrived: its status and, when it was read, the whole body.
struct HttpResponse {
  long status = 0;
  bool body_complete = false;  // false: not read, failed or stalled past the time-out
  std::string body;
};

struct ConnectionShare;

class HttpClient {
 public:
  // Builds the sign-in service's client (4 s connect, 8 s head, 8 s body, fixed User-Agent).
  explicit HttpClient(HttpTestOptions test = {});

  // The origin that request paths are appended to.
  const std::string& origin() const { return origin_; }
  // The time allowed for the response head, and again for the body.
  std::chrono::milliseconds total_timeout() const { return total_timeout_; }

  // POSTs `json_body` to origin() + path. The body of the reply is read only for a 2xx status
  // and when `read_body` is set. Unavailable when no head arrived in time or a header value
  // holds a control character (then nothing is sent).
  std::expected<HttpResponse, NetError> post_json(std::string_view path, std::string_view json_body,
                                                  std::span<const HttpHeader> extra_headers,
                                                  bool read_body) const;

 private:
  std::string origin_;
  std::string ca_file_;
  std::vector<std::string> resolve_;
  std::chrono::milliseconds connect_timeout_{4000};
  std::chrono::milliseconds total_timeout_{8000};
  // The requests of one client and its copies reuse each other's connections and TLS sessions,
  // so an operation's second request (the hand-off's ticket) needs no new handshake.
  std::shared_ptr<ConnectionShare> share_;
};

// The client every SigninClient carries.
HttpClient signin_http_client(HttpTestOptions test = {});

// Classifies a response: 401/403 Refused, other non-2xx Unavailable, a body that was not read
// completely or is not exactly one JSON value BadReply; otherwise the parsed value.
std::expected<nlohmann::json, NetError> read_json_reply(const HttpResponse& response);

// True when a header value holds no byte below 32 except tab, and no byte 127.
bool header_value_ok(std::string_view value);

}  // namespace shared_signin
