// The device-lock suites' fixture: a fresh directory per test and lock files dated back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/system.h"

namespace shared_signin::testing {

class DeviceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("device-lock-" + std::to_string(platform::current_process_id()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path lock_path() const { return dir_ / "device.lock"; }

  // Leaves a lock file dated `age_s` seconds back (negative: in the future).
  void plant_lock(int age_s) const {
    std::filesystem::create_directories(dir_);
    std::ofstream(lock_path()) << "1\n";
    set_age(lock_path(), age_s);
  }

  static void set_age(const std::filesystem::path& path, int age_s) {
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age_s));
  }

  static std::string content(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir_;
};

}  // namespace shared_signin::testing
