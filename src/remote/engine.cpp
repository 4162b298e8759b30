#include "src/remote/engine.h"

#include <system_error>

#include "platform/process.h"
#include "platform/system.h"
#include "src/remote/engine_text.h"
#include "src/text/path_text.h"

namespace remote {
namespace {

std::optional<std::string> text_variable(std::string_view name) {
  auto value = platform::environment_text(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

void add_program_files_candidates(std::vector<std::filesystem::path>& candidates,
                                  const std::optional<std::string>& folder) {
  if (!folder) return;
  const std::filesystem::path base = text::path_of_text(*folder) / "OmbelRemoteDesktop";
  candidates.push_back(base / "OmbelRemoteDesktop.exe");
  candidates.push_back(base / "ombelremotedesktop.exe");
}

}  // namespace

EngineSearchPlaces engine_search_places() {
  EngineSearchPlaces places;
  if (auto exe = platform::current_exe()) places.exe = *exe;
  places.program_files = text_variable("ProgramFiles");
  places.program_w6432 = text_variable("ProgramW6432");
  return places;
}

std::vector<std::filesystem::path> engine_candidates(const EngineSearchPlaces& places) {
  std::vector<std::filesystem::path> candidates;
  if (places.exe && places.exe->has_parent_path()) {
    candidates.push_back(places.exe->parent_path() / "engine" / "ombelremotedesktop.exe");
  }
  add_program_files_candidates(candidates, places.program_files);
  add_program_files_candidates(candidates, places.program_w6432);
  return candidates;
}

std::optional<std::filesystem::path> find_remote_engine(const EngineSearchPlaces& places) {
  for (auto& candidate : engine_candidates(places)) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> run_remote_engine(const std::filesystem::path& engine,
                                                          std::string_view arg) {
  auto output = platform::run_and_capture({
      .program = text::argument_of_path(engine),
      .args = {std::string(arg)},
      .stdin_mode = platform::Stdio::null,
      .stdout_mode = platform::Stdio::capture,
      .stderr_mode = platform::Stdio::capture,
      .no_console_window = true,
  });
  if (!output) return std::unexpected(output.error());
  return decode_engine_output(output->out);
}

std::string engine_not_installed() { return "engine not installed"; }

}  // namespace remote
