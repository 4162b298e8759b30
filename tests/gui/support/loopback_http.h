// A tiny HTTP server on 127.0.0.1 for the GUI checks: serves fixed pages of
// another origin and records what pages report back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gui_check {

class LoopbackHttp {
 public:
  explicit LoopbackHttp(std::map<std::string, std::string> pages);
  ~LoopbackHttp();
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Query strings of requests to /report, decoded, in arrival order.
  std::vector<std::string> reports() const;

 private:
  void serve();
  void answer(int client);

  std::map<std::string, std::string> pages_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> reports_;
  std::thread thread_;
};

}  // namespace gui_check
