// HttpsTestServer for the Windows suites under wine: each one is a server that
// https_test_server_daemon (a Linux program, started around the suite by
// with-https-test-server) makes and runs on loopback; this side drives it through the
// daemon's control port, named by OMBEL_TEST_SERVER_CONTROL.
#include <winsock2.h>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "tests/support/https_test_server.h"

namespace test_support {

using nlohmann::json;

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "HttpsTestServer: %s\n", what.c_str());
  std::abort();
}

// libcurl may deliver a reply in several pieces, hence the append. Returning any other count than
// it passed in would make it fail the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Posts one command and waits for its answer. A transport error or any status but 200 ends the
// test program, so callers use the result without checking.
json control(const std::string& path, const json& body) {
  const char* base = std::getenv("OMBEL_TEST_SERVER_CONTROL");
  if (!base || !*base) fail("OMBEL_TEST_SERVER_CONTROL is not set (run under with-https-test-server)");
  CURL* c = curl_easy_init();
  if (!c) fail("curl_easy_init");
  const std::string url = std::string(base) + path;
  const std::string text = body.dump();
  std::string reply;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // Makes the request a POST. libcurl keeps only the pointer, so `text` must outlive the transfer.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, text.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  // Bypasses any proxy named in the environment, which could not reach this loopback port.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  // Read before the handle is freed below; stays 0 when no response came.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK || status != 200) fail("the control request " + path + " failed");
  return json::parse(reply);
}

}  // namespace

// Only what the daemon reported about its server, kept so that the port and CA path need no
// further request. `id` names the server in every later command.
struct HttpsTestServer::State {
  int id = 0;
  int port = 0;
  std::string ca_file;
  bool stopped = false;
};

HttpsTestServer::HttpsTestServer(std::vector<std::string> hosts, KeyKind keys)
    : state_(new State) {
  // The key kind goes by name, and the daemon takes any name but "rsa_2048" as P-256, so both
  // sides must spell it alike.
  const json made = control(
      "/new", {{"hosts", hosts}, {"keys", keys == KeyKind::rsa_2048 ? "rsa_2048" : "ec_p256"}});
  state_->id = made.at("id");
  state_->port = made.at("port");
  // The Unix root is drive Z: under wine.
  state_->ca_file = "Z:" + made.at("ca_file").get<std::string>();
}

HttpsTestServer::~HttpsTestServer() { stop(); }

void HttpsTestServer::stop() {
  // The daemon forgets the id at the first stop and would answer a second with 404, which
  // control() treats as fatal. For the same reason script(), requests() and clear_requests() must
  // come before stop().
  if (state_->stopped) return;
  state_->stopped = true;
  control("/stop", {{"id", state_->id}});
}

int HttpsTestServer::port() const { return state_->port; }

const std::string& HttpsTestServer::ca_file() const { return state_->ca_file; }

std::string HttpsTestServer::origin(std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(state_->port);
}

std::string HttpsTestServer::resolve_entry(std::string_view host) const {
  return std::string(host) + ":" + std::to_string(state_->port) + ":127.0.0.1";
}

// The key names must match those the daemon's "/script" command reads, and the delays go as plain
// millisecond counts.
void HttpsTestServer::script(std::string path, std::vector<ScriptedReply> replies) {
  json list = json::array();
  for (const auto& r : replies) {
    list.push_back({{"status", r.status},
                    {"body", r.body},
                    {"content_type", r.content_type},
                    {"headers", r.headers},
                    {"head_delay_ms", r.head_delay.count()},
                    {"body_stall_ms", r.body_stall.count()}});
  }
  control("/script", {{"id", state_->id}, {"path", path}, {"replies", list}});
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
  std::vector<RecordedRequest> out;
  for (const auto& r : control("/requests", {{"id", state_->id}})) {
    // The values fill RecordedRequest by position, so their order here must follow the order of
    // its fields.
    out.push_back({r.at("method"), r.at("path"),
                   r.at("headers").get<std::vector<std::pair<std::string, std::string>>>(),
                   r.at("body"), r.at("remote_port")});
  }
  return out;
}

void HttpsTestServer::clear_requests() { control("/clear", {{"id", state_->id}}); }

int unused_loopback_port() {
  WSADATA wsa;
  // Winsock must be started before the first socket call. It counts repeated starts, so calling
  // this again is fine.
  if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) fail("WSAStartup");
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port zero lets the system choose; getsockname reads the choice back, in network byte order.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    fail("finding a free port");
  ::closesocket(s);
  return ntohs(addr.sin_port);
}

}  // namespace test_support
