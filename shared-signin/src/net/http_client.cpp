#include "shared-signin/src/net/http_client.h"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include "shared-signin/src/net/curl_global.h"

namespace shared_signin {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

bool append(ListPtr& list, const std::string& entry) {
  curl_slist* next = curl_slist_append(list.get(), entry.c_str());
  if (!next) return false;
  list.release();
  list.reset(next);
  return true;
}

// The state of one transfer as libcurl's callbacks see it. The head has its own deadline and
// the body gets a fresh one once the final head is in, which libcurl's single total time-out
// cannot express.
struct Transfer {
  CURL* easy = nullptr;
  std::chrono::milliseconds timeout{};
  Clock::time_point head_deadline;
  std::optional<Clock::time_point> body_deadline;
  bool read_body = false;
  bool head_done = false;
  bool stopped_after_head = false;
  long status = 0;
  std::string body;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line != "\r\n" && line != "\n") return n;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  // Interim (1xx) and redirect heads are not the answer; libcurl goes on past them.
  if (status < 200 || (status >= 300 && status < 400)) return n;
  t.head_done = true;
  t.status = status;
  t.body_deadline = Clock::now() + t.timeout;
  if (!t.read_body || status < 200 || status > 299) {
    t.stopped_after_head = true;
    return 0;  // ends the transfer: this body is never read
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.body.append(data, size * count);
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  const auto deadline = t.body_deadline ? *t.body_deadline : t.head_deadline;
  return Clock::now() >= deadline ? 1 : 0;
}

}  // namespace

// libcurl's share object, made on the first request (libcurl is started then).
struct ConnectionShare {
  std::once_flag made;
  CURLSH* handle = nullptr;
  // One lock per kind of shared data: libcurl may hold one kind while it takes another.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  ConnectionShare() = default;
  ConnectionShare(const ConnectionShare&) = delete;
  ConnectionShare& operator=(const ConnectionShare&) = delete;
  ~ConnectionShare() {
    if (handle) curl_share_cleanup(handle);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<ConnectionShare*>(self)->locks.at(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<ConnectionShare*>(self)->locks.at(data).unlock();
  }

  // Null when libcurl cannot share: each request then opens its own connection.
  CURLSH* get() {
    std::call_once(made, [&] {
      CURLSH* share = curl_share_init();
      if (!share) return;
      const bool set =
          curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &ConnectionShare::lock) == CURLSHE_OK &&
          curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &ConnectionShare::unlock) == CURLSHE_OK &&
          curl_share_setopt(share, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
          curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) == CURLSHE_OK &&
          curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
      if (!set) {
        curl_share_cleanup(share);
        return;
      }
      handle = share;
    });
    return handle;
  }
};

bool header_value_ok(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
}

HttpClient::HttpClient(HttpTestOptions test)
    : origin_(test.origin.empty() ? std::string(SIGNIN_ORIGIN) : std::move(test.origin)),
      ca_file_(std::move(test.ca_file)),
      resolve_(std::move(test.resolve)),
      share_(std::make_shared<ConnectionShare>()) {}

HttpClient signin_http_client(HttpTestOptions test) { return HttpClient(std::move(test)); }

std::expected<HttpResponse, NetError> HttpClient::post_json(
    std::string_view path, std::string_view json_body, std::span<const HttpHeader> extra_headers,
    bool read_body) const {
  ensure_curl_started();
  ListPtr headers;
  bool built = append(headers, "Content-Type: application/json") &&
               append(headers, "Accept: */*") &&
               // No "Expect: 100-continue" round trip for larger bodies.
               append(headers, "Expect:");
  for (const auto& h : extra_headers) {
    if (!header_value_ok(h.value)) return std::unexpected(NetError::Unavailable);
    built = built && append(headers, h.name + ": " + h.value);
  }
  ListPtr resolve;
  for (const auto& entry : resolve_) built = built && append(resolve, entry);
  EasyPtr easy(curl_easy_init());
  if (!built || !easy) return std::unexpected(NetError::Unavailable);

  Transfer t;
  t.easy = easy.get();
  t.timeout = total_timeout_;
  t.read_body = read_body;
  const std::string url = origin_ + std::string(path);
  const std::string user_agent(kSigninUserAgent);
  CURL* c = easy.get();
  // Never CURLOPT_VERBOSE: it would print the Authorization header. No error buffer either:
  // no text of libcurl's leaves this function.
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Tokens travel in the bodies, so a redirect may not lead off TLS.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body.size()));
  curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, std::string(json_body).c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_.count()));
  // A backstop only; the callbacks enforce the head and body deadlines.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(2 * total_timeout_.count() + 2000));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (!ca_file_.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file_.c_str());
  if (resolve) curl_easy_setopt(c, CURLOPT_RESOLVE, resolve.get());
  if (CURLSH* share = share_->get()) curl_easy_setopt(c, CURLOPT_SHARE, share);

  t.head_deadline = Clock::now() + total_timeout_;
  const CURLcode rc = curl_easy_perform(c);
  if (t.head_done) {
    return HttpResponse{.status = t.status,
                        .body_complete = rc == CURLE_OK && !t.stopped_after_head,
                        .body = rc == CURLE_OK ? std::move(t.body) : std::string()};
  }
  if (rc == CURLE_OK) {
    // A redirect status that libcurl did not follow (no Location, for instance).
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{.status = status, .body_complete = true, .body = std::move(t.body)};
  }
  return std::unexpected(NetError::Unavailable);
}

std::expected<nlohmann::json, NetError> read_json_reply(const HttpResponse& response) {
  if (response.status == 401 || response.status == 403) return std::unexpected(NetError::Refused);
  if (response.status < 200 || response.status > 299) {
    return std::unexpected(NetError::Unavailable);
  }
  if (!response.body_complete) return std::unexpected(NetError::BadReply);
  auto value = nlohmann::json::parse(response.body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(NetError::BadReply);
  return value;
}

}  // namespace shared_signin
