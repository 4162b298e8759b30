#include "src/remote/elevated.h"

#include "platform/process.h"

namespace remote {

std::expected<void, std::string> run_elevated(std::string_view command) {
  auto status = platform::run_and_wait({
      .program = "powershell",
      .args = {"-NoProfile", "-NonInteractive", "-Command", std::string(command)},
      .stdin_mode = platform::Stdio::inherit,
      .stdout_mode = platform::Stdio::inherit,
      .stderr_mode = platform::Stdio::inherit,
      .no_console_window = true,
  });
  if (!status) return std::unexpected(status.error());
  return {};
}

}  // namespace remote
