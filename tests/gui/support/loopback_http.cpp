#include "tests/gui/support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace gui_check {
namespace {

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

}  // namespace

LoopbackHttp::LoopbackHttp(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("loopback server");
    std::exit(3);
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttp::~LoopbackHttp() {
  stopping_ = true;
  thread_.join();
  close(listener_);
}

std::vector<std::string> LoopbackHttp::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

void LoopbackHttp::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    close(client);
  }
}

void LoopbackHttp::answer(int client) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = read(client, buffer, sizeof buffer);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  const auto first_space = request.find(' ');
  const auto second_space = request.find(' ', first_space + 1);
  std::string target = request.substr(first_space + 1, second_space - first_space - 1);
  std::string path = target.substr(0, target.find('?'));
  std::string status = "200 OK";
  std::string body;
  std::string type = "text/html; charset=utf-8";
  std::string extra_headers;
  if (path == "/slow.html") {
    // Keeps a navigation provisional for a while.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    body = "<!doctype html><p>slow</p>";
  } else if (path == "/set-cookie") {
    extra_headers = "Set-Cookie: persisted=yes; Max-Age=3600; Path=/\r\n";
    body = "<!doctype html><p>cookie set</p>";
  } else if (path == "/check-cookie") {
    // The Cookie header the browser sent, as a report.
    std::string cookie;
    const auto at = request.find("\r\nCookie: ");
    if (at != std::string::npos) {
      const auto from = at + 10;
      cookie = request.substr(from, request.find("\r\n", from) - from);
    }
    std::lock_guard lock(mutex_);
    reports_.push_back("cookie:" + cookie);
    body = "<!doctype html><p>checked</p>";
  } else if (path == "/report") {
    const auto query = target.find('?');
    std::lock_guard lock(mutex_);
    reports_.push_back(query == std::string::npos ? "" : percent_decode(target.substr(query + 1)));
    status = "204 No Content";
  } else if (auto page = pages_.find(path); page != pages_.end()) {
    body = page->second;
  } else {
    status = "404 Not Found";
    type = "text/plain";
    body = "not found";
  }
  const std::string response = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                               "\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nCache-Control: no-store\r\nConnection: close\r\n" +
                               extra_headers + "\r\n" + body;
  std::size_t sent = 0;
  while (sent < response.size()) {
    const ssize_t n = write(client, response.data() + sent, response.size() - sent);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace gui_check
