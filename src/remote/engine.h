// Finding and running the platform's remote-desktop engine.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

// Where the engine may be installed: beside the running program, or under the
// program-files folders that ProgramFiles and ProgramW6432 name.
struct EngineSearchPlaces {
  std::optional<std::filesystem::path> exe = {};  // the running program's own path
  std::optional<std::string> program_files = {};
  std::optional<std::string> program_w6432 = {};
};

// This process's places, read now from the environment as the system holds it (UTF-16 on
// Windows). A variable that is unset or not valid text names no place.
EngineSearchPlaces engine_search_places();

// The candidate paths, in the order they are tried.
std::vector<std::filesystem::path> engine_candidates(const EngineSearchPlaces& places);

// The first candidate that is a file (links followed; a folder does not count).
std::optional<std::filesystem::path> find_remote_engine(const EngineSearchPlaces& places);

// Runs the engine with exactly one argument, standard input empty and its
// output captured, and waits for it. Answers its standard output, decoded
// and trimmed, or the system's error text when it cannot be started.
std::expected<std::string, std::string> run_remote_engine(const std::filesystem::path& engine,
                                                          std::string_view arg);

// "engine not installed"
std::string engine_not_installed();

}  // namespace remote
