// Stand-in system programs for one test: a folder that alone makes up PATH, holding small
// scripts that record their arguments and answer a set exit code and output.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class StandIns {
 public:
  explicit StandIns(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    const char* old = std::getenv("PATH");
    old_path_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("PATH", folder_.c_str(), 1);
  }
  StandIns(const StandIns&) = delete;
  StandIns& operator=(const StandIns&) = delete;
  ~StandIns() {
    if (old_path_) {
      ::setenv("PATH", old_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

  // Installs a program under this name (a bare name, or a path of its own when given one).
  void add(const std::filesystem::path& name, int exit_code = 0, std::string_view out = "") {
    const auto program = name.has_parent_path() ? name : folder_ / name;
    const auto output = log_of(name).string() + ".out";
    std::ofstream(output, std::ios::binary) << out;
    std::ofstream script(program);
    // Each call: a line "call", then each argument as "LENGTH:BYTES\n" (dash counts bytes).
    script << "#!/bin/sh\n"
           << "{ echo call; for a; do printf '%d:%s\\n' \"${#a}\" \"$a\"; done; } >> '"
           << log_of(name).string() << "'\n"
           << "/bin/cat '" << output << "'\n"
           << "exit " << exit_code << "\n";
    script.close();
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }

  // The argument lists of every call so far, in order.
  std::vector<std::vector<std::string>> calls(const std::filesystem::path& name) const {
    std::ifstream in(log_of(name), std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::vector<std::string>> calls;
    std::size_t i = 0;
    while (i < log.size()) {
      if (log.compare(i, 5, "call\n") == 0) {
        calls.emplace_back();
        i += 5;
        continue;
      }
      const std::size_t colon = log.find(':', i);
      const std::size_t length = std::stoul(log.substr(i, colon - i));
      calls.back().push_back(log.substr(colon + 1, length));
      i = colon + 1 + length + 1;
    }
    return calls;
  }

  // For programs started without waiting: polls until `count` calls have been logged, for at
  // most ten seconds.
  std::vector<std::vector<std::string>> wait_for_calls(const std::filesystem::path& name,
                                                       std::size_t count) const {
    for (int i = 0; i < 1000; ++i) {
      auto logged = calls(name);
      if (logged.size() >= count) return logged;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return calls(name);
  }

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path log_of(const std::filesystem::path& name) const {
    return folder_.parent_path() / (name.filename().string() + ".log");
  }

  std::filesystem::path folder_;
  std::optional<std::string> old_path_;
};
