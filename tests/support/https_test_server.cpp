/*
 * Makes a throwaway CA and a server certificate in memory, writes the CA to a temporary PEM file
 * and runs an httplib TLS server on a listener thread of its own. Requests reach State::handle on
 * the library's threads, which records each one and picks the scripted reply for its path. One
 * mutex covers what those threads share with the test's thread: the scripts, the record and the
 * stop flag. Shutting down sets the flag and wakes sleeping handlers first, and only then ends and
 * joins the listener.
 */
#include "tests/support/https_test_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace test_support {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};
struct ExtDeleter {
  void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, ExtDeleter>;

// Aborts instead of throwing, so a broken set-up ends the whole test program and callers can go on
// as if each step had worked.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "HttpsTestServer: %s failed\n", what);
  std::abort();
}

// The context names both certificates because "hash" is worked out from the subject's public key
// and "keyid" is read from the issuer. X509_add_ext stores a copy, so `ext` still frees its own.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  if (!ext || !X509_add_ext(cert, ext.get(), -1)) fail("adding a certificate extension");
}

// An unsigned certificate for `key`, issued by `issuer` (itself when null).
CertPtr make_cert(EVP_PKEY* key, const std::string& cn, X509* issuer, long serial) {
  CertPtr cert(X509_new());
  if (!cert) fail("X509_new");
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago, so a client whose clock runs slightly behind still accepts it, until
  // two days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  // Needs the public key set above, since the identifier is a hash of it.
  add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  // Copies the issuer's subject key identifier, so the issuer must already carry one. The CA does,
  // having come through this function first.
  if (issuer) add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  return cert;
}

// The signature covers the whole certificate body, so every extension must be in place before this
// call.
void sign(X509* cert, EVP_PKEY* issuer_key) {
  if (!X509_sign(cert, issuer_key, EVP_sha256())) fail("X509_sign");
}

}  // namespace

struct HttpsTestServer::State {
  KeyPtr ca_key, key;
  CertPtr ca_cert, cert;
  std::filesystem::path folder;
  std::string ca_file;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread listener;
  int port = 0;

  // Guards `stopping`, `scripts` and `requests`. The fields above are filled in by the
  // constructor.
  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::map<std::string, std::vector<ScriptedReply>> scripts;
  std::vector<RecordedRequest> requests;

  // Waits for `d` or until the server stops; false when it stopped.
  bool pause(std::chrono::milliseconds d) {
    // The wait releases the mutex, so other requests are served meanwhile. The predicate is
    // checked before sleeping too, so a pause begun after the stop returns false at once.
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, d, [&] { return stopping; });
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec{req.method, req.path, {}, req.body, req.remote_port};
    for (const auto& [name, value] : req.headers) {
      // The library adds the peer's and its own address as pseudo headers.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      rec.headers.emplace_back(name, value);
    }
    std::optional<ScriptedReply> reply;
    {
      // Recording and choosing share one lock, so the record's order matches the order in which
      // replies were handed out. The reply is copied, because script() may replace the list while
      // this request is still being answered.
      std::lock_guard lock(mutex);
      requests.push_back(std::move(rec));
      auto it = scripts.find(req.path);
      if (it != scripts.end() && !it->second.empty()) {
        reply = it->second.front();
        // With replies A and B, the first request gets A and drops it; the second and all later
        // ones get B.
        if (it->second.size() > 1) it->second.erase(it->second.begin());
      }
    }
    // Reached for an unknown path and for an empty reply list. The request has been recorded by
    // now.
    if (!reply) {
      res.status = 404;
      return;
    }
    if (reply->head_delay.count() > 0 && !pause(reply->head_delay)) return;
    res.status = reply->status;
    for (const auto& [name, value] : reply->headers) res.set_header(name, value);
    if (reply->body_stall.count() == 0) {
      res.set_content(reply->body, reply->content_type);
      return;
    }
    // The provider runs after this function has returned and `reply` is gone, so it shares
    // ownership of the body.
    auto body = std::make_shared<std::string>(reply->body);
    const auto stall = reply->body_stall;
    res.set_content_provider(body->size(), reply->content_type,
                             [this, body, stall](size_t offset, size_t, httplib::DataSink& sink) {
                               // A 5-byte body goes out as 2 bytes at offset 0, then, after the
                               // stall, the other 3 from offset 2. A 1-byte body has no first
                               // half, so the stall comes before its only byte.
                               const size_t half = body->size() / 2;
                               if (offset == 0 && half > 0) {
                                 sink.write(body->data(), half);
                                 return true;
                               }
                               // Returning false makes httplib give up on the body, so a stop
                               // during the stall leaves the client with less than the announced
                               // length.
                               if (!pause(stall)) return false;
                               sink.write(body->data() + offset, body->size() - offset);
                               return true;
                             });
  }
};

HttpsTestServer::HttpsTestServer(std::vector<std::string> hosts, KeyKind keys)
    : state_(new State) {
  auto& s = *state_;
  auto make_key = [keys] {
    return keys == KeyKind::rsa_2048 ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
  };
  s.ca_key.reset(make_key());
  s.key.reset(make_key());
  if (!s.ca_key || !s.key) fail("making a key");
  // The CA is its own issuer. It must be complete before the server certificate is made, which
  // takes its issuer name and key identifier from it.
  s.ca_cert = make_cert(s.ca_key.get(), "Ombel Test CA", nullptr, 1);
  add_ext(s.ca_cert.get(), s.ca_cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_ext(s.ca_cert.get(), s.ca_cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  sign(s.ca_cert.get(), s.ca_key.get());

  s.cert = make_cert(s.key.get(), hosts.empty() ? "localhost" : hosts.front(), s.ca_cert.get(), 2);
  std::string alt;
  for (const auto& host : hosts) {
    in_addr addr{};
    alt += (alt.empty() ? "" : ",") +
           std::string(inet_pton(AF_INET, host.c_str(), &addr) == 1 ? "IP:" : "DNS:") + host;
  }
  X509* c = s.cert.get();
  add_ext(c, s.ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(c, s.ca_cert.get(), NID_key_usage, "critical,digitalSignature");
  add_ext(c, s.ca_cert.get(), NID_ext_key_usage, "serverAuth");
  if (!alt.empty()) add_ext(c, s.ca_cert.get(), NID_subject_alt_name, alt);
  sign(c, s.ca_key.get());

  // mkdtemp writes the chosen name over the X's, hence a writable array. Each server gets its own
  // folder, so several can run side by side.
  char folder[] = "/tmp/https-test-server.XXXXXX";
  if (!mkdtemp(folder)) fail("mkdtemp");
  s.folder = folder;
  s.ca_file = (s.folder / "ca.pem").string();
  FILE* out = std::fopen(s.ca_file.c_str(), "w");
  if (!out || !PEM_write_X509(out, s.ca_cert.get())) fail("writing the CA file");
  std::fclose(out);

  s.server = std::make_unique<httplib::SSLServer>(s.cert.get(), s.key.get());
  if (!s.server->is_valid()) fail("the TLS server set-up");
  // Holding `s` by reference works because State is on the heap and the destructor joins the
  // listener before State is freed.
  auto handler = [&s](const httplib::Request& req, httplib::Response& res) { s.handle(req, res); };
  s.server->Post(".*", handler);
  s.server->Get(".*", handler);
  // Binding separately from accepting makes the port known before the listener thread starts.
  s.port = s.server->bind_to_any_port("127.0.0.1");
  if (s.port <= 0) fail("binding a loopback port");
  s.listener = std::thread([&s] { s.server->listen_after_bind(); });
  // stop() is ignored until the accept loop runs, so do not hand out a server before then.
  while (!s.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsTestServer::~HttpsTestServer() {
  // Must come first: handlers use State until the listener has been joined. The removal below
  // takes an error code so that nothing is thrown from a destructor.
  stop();
  std::error_code ec;
  std::filesystem::remove_all(state_->folder, ec);
}

void HttpsTestServer::stop() {
  {
    // Setting the flag under the lock keeps a handler from missing the wake-up between its check
    // and its sleep.
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  // Has to precede the join, because the listener ends only once running handlers have finished;
  // one asleep in a long delay would hold it up.
  state_->wake.notify_all();
  // False once the listener has been joined, so the destructor may follow an explicit stop().
  if (state_->listener.joinable()) {
    state_->server->stop();
    state_->listener.join();
  }
}

int HttpsTestServer::port() const { return state_->port; }

const std::string& HttpsTestServer::ca_file() const { return state_->ca_file; }

std::string HttpsTestServer::origin(std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(state_->port);
}

std::string HttpsTestServer::resolve_entry(std::string_view host) const {
  return std::string(host) + ":" + std::to_string(state_->port) + ":127.0.0.1";
}

// Replaces whatever was left of the path's earlier replies; it does not append to them.
void HttpsTestServer::script(std::string path, std::vector<ScriptedReply> replies) {
  std::lock_guard lock(state_->mutex);
  state_->scripts[std::move(path)] = std::move(replies);
}

// Returns a copy, so the caller can walk through it while further requests arrive.
std::vector<RecordedRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

// Scripts are left as they are, including how far each has advanced.
void HttpsTestServer::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
}

int unused_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  // The port stays zero, which asks the system to pick a free one; getsockname then tells which.
  // The socket never listens, so connections to it are refused.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    fail("finding a free port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace test_support
