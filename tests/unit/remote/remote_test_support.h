// Real folders and real engine programs for the remote-desktop tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "tests/fakes/fake_programs.h"
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace remote::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const auto candidate = std::filesystem::temp_directory_path() /
                             ("ombel-remote-" + std::to_string(random()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
    }
    if (path_.empty()) std::abort();
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& file, std::string_view content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An engine that records its arguments and prints `output` byte for byte: on POSIX a script
// that writes them (one per line) to `<engine>.args`, on Windows the stand-in program, which
// logs them beside itself.
inline void write_engine(const std::filesystem::path& engine, std::string_view output) {
#ifdef _WIN32
  std::filesystem::create_directories(engine.parent_path());
  fakes::install_stand_in_at(engine);
  write_file(engine.parent_path() / (engine.stem().native() + L".stdout"), output);
#else
  write_file(engine,
             "#!/bin/sh\n"
             "printf '%s\\n' \"$@\" > \"$0.args\"\n"
             "cat \"$0.out\"\n");
  write_file(engine.string() + ".out", output);
  ::chmod(engine.c_str(), 0755);
#endif
}

// Whether the engine of write_engine has run.
inline bool engine_ran(const std::filesystem::path& engine) {
#ifdef _WIN32
  return std::filesystem::exists(engine.parent_path() / "calls.log");
#else
  return std::filesystem::exists(engine.string() + ".args");
#endif
}

// The arguments of the engine's last run, one per line ("\n" for none, as printf gives).
inline std::string engine_arguments(const std::filesystem::path& engine) {
#ifdef _WIN32
  const auto calls = fakes::parse_calls(read_file(engine.parent_path() / "calls.log"));
  if (calls.empty()) return "";
  std::string lines;
  for (const auto& arg : calls.back().args) lines += arg + "\n";
  return calls.back().args.empty() ? "\n" : lines;
#else
  return read_file(engine.string() + ".args");
#endif
}

}  // namespace remote::testing
