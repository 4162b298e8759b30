// Running a PowerShell command that asks the user for elevation.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace remote {

// Runs `powershell -NoProfile -NonInteractive -Command <command>` with the
// shell's own standard handles and waits for it. Only a failed start is an
// error (the system's error text); PowerShell's outcome, a refused elevation
// included, is not looked at.
std::expected<void, std::string> run_elevated(std::string_view command);

}  // namespace remote
