// The Windows process start's own rules, exposed for their tests.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A path as given; a bare name searched in PATH with PATHEXT's extensions (batch files
// excepted), never in the current folder: the full path of the first file found, or
// "program not found".
std::expected<std::wstring, std::string> resolve_program_win32(std::wstring_view program);

// Appends `arg` as CommandLineToArgvW reads it back.
void append_quoted_argument(std::wstring& line, std::wstring_view arg);

// The command line for `program` (a full path) and UTF-8 `args`.
std::expected<std::wstring, std::string> command_line_win32(std::wstring_view program,
                                                            const std::vector<std::string>& args);

}  // namespace platform
