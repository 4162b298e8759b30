// What a GUI check run found: checks counted from any thread, failures kept
// with what was seen, and the run's end told on standard error.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

namespace gui_check {

void expect(bool held, std::string_view what, const nlohmann::json& seen = nullptr);
void expect_eq(const nlohmann::json& actual, const nlohmann::json& expected, std::string_view what);
// A failure that is no check of its own (a time-out, a run that ended badly).
void fail(std::string what);
std::size_t failure_count();

// Prints the failures and a summary; the exit code of a run whose program
// ended with `code`. A run in which no check ran failed.
int finish(std::string_view run, int code);

// Polls `condition` for up to five seconds: the window manager and the web
// process answer in their own time.
template <class F>
bool eventually(F condition) {
  using namespace std::chrono_literals;
  for (int i = 0; i < 100; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to);

}  // namespace gui_check
