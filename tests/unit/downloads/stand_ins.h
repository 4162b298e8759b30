// The stand-in system programs of tests/fakes, first on PATH for one test, with their calls
// read per program name.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/fakes/fake_programs.h"
#include "tests/support/test_env.h"
#include "tests/unit/downloads/temp_folder.h"

class StandIns {
 public:
  StandIns() { fakes_.put_first_on_path(); }

  void add(std::string_view name, const fakes::Answer& answer = {}) {
    fakes_.install(name);
    fakes_.answer(name, answer);
  }

  // Leaves only the stand-ins' folder on PATH, so that a program not installed there is
  // missing even on a system that has it. The stand-ins themselves then cannot run.
  void hide_system_programs() { test_env::set_path_to(fakes_.dir()); }

  // The argument lists of every call of `name` so far, oldest first.
  std::vector<std::vector<std::string>> calls(std::string_view name) const {
    std::vector<std::vector<std::string>> args;
    for (const auto& call : fakes_.calls()) {
      if (call.name == name) args.push_back(call.args);
    }
    return args;
  }

  // For programs nobody waits for: polls until `count` calls of `name` are logged, for at
  // most thirty seconds.
  std::vector<std::vector<std::string>> wait_for_calls(std::string_view name,
                                                       std::size_t count) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto logged = calls(name);
    while (logged.size() < count && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      logged = calls(name);
    }
    return logged;
  }

 private:
  fakes::FakePrograms fakes_;
};

// A fresh temporary folder and the stand-ins for each test; `programs` is gone before the
// folder is removed.
class StandInsTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    programs.emplace();
  }
  void TearDown() override {
    programs.reset();
    TempFolderTest::TearDown();
  }

  std::optional<StandIns> programs;
};
