// HttpsTestServer for test programs that cannot host one themselves (the Windows suites,
// which run under wine): loopback HTTPS servers made, scripted and read through a plain
// HTTP control port on 127.0.0.1. Prints "control PORT" on its first line, then serves
// until it is ended. Every control request is a POST of a JSON object; see
// https_test_server_remote.cpp for the other side.
#include <httplib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "tests/support/https_test_server.h"

using nlohmann::json;
using test_support::HttpsTestServer;
using test_support::ScriptedReply;

int main() {
  // Held for the whole of each command, since httplib handles requests on several threads. It
  // keeps "/stop" from destroying a server that another command is using.
  std::mutex mutex;
  std::map<int, std::unique_ptr<HttpsTestServer>> servers;
  int next_id = 1;

  httplib::Server control;
  // Wraps a command: anything but a JSON object gets 400, an unknown id 404, and otherwise the
  // value `body` returns is sent as JSON. `body` is captured by copy because the parameter is gone
  // once `on` returns.
  auto on = [&](const char* path, auto body) {
    control.Post(path, [&, body](const httplib::Request& req, httplib::Response& res) {
      // With exceptions off, bad JSON yields a discarded value, which the object check below turns
      // away.
      const json in = json::parse(req.body, nullptr, false);
      if (!in.is_object()) {
        res.status = 400;
        return;
      }
      std::lock_guard lock(mutex);
      HttpsTestServer* server = nullptr;
      // "/new" comes without an id and gets a null server. The commands that use the pointer
      // depend on the id being sent.
      if (in.contains("id")) {
        auto it = servers.find(in["id"].get<int>());
        if (it == servers.end()) {
          res.status = 404;
          return;
        }
        server = it->second.get();
      }
      res.set_content(body(in, server).dump(), "application/json");
    });
  };
  on("/new", [&](const json& in, HttpsTestServer*) {
    const auto keys = in.at("keys") == "rsa_2048" ? test_support::KeyKind::rsa_2048
                                                   : test_support::KeyKind::ec_p256;
    auto server =
        std::make_unique<HttpsTestServer>(in.at("hosts").get<std::vector<std::string>>(), keys);
    // Built before the move on the next line, while `server` is still set. Ids only count up, so a
    // stopped server's id never comes to mean another one.
    json out = {{"id", next_id}, {"port", server->port()}, {"ca_file", server->ca_file()}};
    servers[next_id++] = std::move(server);
    return out;
  });
  on("/script", [](const json& in, HttpsTestServer* server) {
    std::vector<ScriptedReply> replies;
    // Every field is required, as at() throws on a missing key; the remote side sends them all.
    for (const auto& r : in.at("replies")) {
      ScriptedReply reply = ScriptedReply::with(r.at("status"), r.at("body"));
      reply.content_type = r.at("content_type");
      reply.headers = r.at("headers").get<decltype(reply.headers)>();
      reply.head_delay = std::chrono::milliseconds(r.at("head_delay_ms").get<long>());
      reply.body_stall = std::chrono::milliseconds(r.at("body_stall_ms").get<long>());
      replies.push_back(std::move(reply));
    }
    server->script(in.at("path"), std::move(replies));
    return json::object();
  });
  on("/requests", [](const json&, HttpsTestServer* server) {
    json out = json::array();
    for (const auto& r : server->requests()) {
      // Headers travel as a list of [name, value] pairs, which keeps their order and any repeated
      // names.
      out.push_back({{"method", r.method}, {"path", r.path}, {"headers", r.headers},
                     {"body", r.body}, {"remote_port", r.remote_port}});
    }
    return out;
  });
  on("/clear", [](const json&, HttpsTestServer* server) {
    server->clear_requests();
    return json::object();
  });
  on("/stop", [&](const json& in, HttpsTestServer*) {
    // Erasing runs the destructor, which ends the listener and deletes the folder holding the CA
    // file.
    servers.erase(in.at("id").get<int>());
    return json::object();
  });

  const int port = control.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fputs("https_test_server_daemon: cannot bind a loopback port\n", stderr);
    return 1;
  }
  std::printf("control %d\n", port);
  // Output to a pipe is buffered, so without the flush a starter waiting for the port would not
  // see the line while the daemon runs.
  std::fflush(stdout);
  control.listen_after_bind();
  return 0;
}
