// PowerShell command texts that install the engine's service and set its
// password, elevated.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace remote {

// `text` made safe inside a PowerShell single-quoted string: the apostrophe and
// U+2018 .. U+201B all end such a string, so each is doubled.
std::string powershell_single_quoted(std::string_view text);

// `arg` as one item of a Windows command line: in double quotes, a double
// quote inside escaped, and the backslashes before any double quote (the
// closing one included) doubled.
// Start-Process joins its -ArgumentList items with blanks, so a password with
// a blank must arrive already quoted.
std::string command_line_argument(std::string_view arg);

// The command texts that have PowerShell start the engine elevated.
std::string install_service_command(const std::filesystem::path& engine);
std::string set_password_command(const std::filesystem::path& engine, std::string_view password);

}  // namespace remote
