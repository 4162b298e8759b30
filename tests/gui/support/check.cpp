#include "tests/gui/support/check.h"

#include <iostream>
#include <mutex>
#include <vector>

namespace gui_check {
namespace {

std::mutex checks_mutex;
std::vector<std::string> failures;
int checks = 0;

}  // namespace

void expect(bool held, std::string_view what, const nlohmann::json& seen) {
  std::lock_guard lock(checks_mutex);
  ++checks;
  if (!held) failures.push_back(std::string(what) + " (saw " + seen.dump() + ")");
}

void expect_eq(const nlohmann::json& actual, const nlohmann::json& expected,
               std::string_view what) {
  std::lock_guard lock(checks_mutex);
  ++checks;
  if (actual != expected) {
    failures.push_back(std::string(what) + ": got " + actual.dump() + ", expected " +
                       expected.dump());
  }
}

void fail(std::string what) {
  std::lock_guard lock(checks_mutex);
  failures.push_back(std::move(what));
}

std::size_t failure_count() {
  std::lock_guard lock(checks_mutex);
  return failures.size();
}

int finish(std::string_view run, int code) {
  std::lock_guard lock(checks_mutex);
  if (checks == 0) failures.push_back("no check ran");
  for (const auto& failure : failures) std::cerr << "FAILED " << failure << "\n";
  std::cerr << run << ": " << checks << " checks, " << failures.size() << " failed\n";
  return code == 0 && failures.empty() ? 0 : 1;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace gui_check
