// Points the temporary folder (TMPDIR, on Windows TMP) at a fresh folder for one test and
// removes it after.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "platform/system.h"
#include "tests/support/test_env.h"

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      const auto candidate =
          std::filesystem::temp_directory_path() / ("slot-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) root_ = candidate;
    }
    ASSERT_FALSE(root_.empty());
    // Kept as the system holds it, so that a folder outside the ANSI code page comes back.
    old_tmpdir_ = platform::environment_path(test_env::kTempVariable);
    test_env::set_to_path(test_env::kTempVariable, root_);
  }

  void TearDown() override {
    if (old_tmpdir_) {
      test_env::set_to_path(test_env::kTempVariable, *old_tmpdir_);
    } else {
      test_env::unset(test_env::kTempVariable);
    }
    std::filesystem::remove_all(root_);
  }

  const std::filesystem::path& root() const { return root_; }
  // The user's own folder in it, where the download folders go.
  std::filesystem::path private_root() const {
    return root_ / ("ombel-" + test_env::user_id_text());
  }

  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path root_;
  std::optional<std::filesystem::path> old_tmpdir_;
};
