// The process's command line and environment switches, as start-up reads and
// sets them.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ombel {

// Every argument, the program path first. An argument that is not valid UTF-8
// is fatal: nothing later could treat it as text.
std::vector<std::string> collect_args(int argc, char** argv);

// This process's arguments as collect_args gives them. On Windows they come from the
// process's own UTF-16 command line, as CommandLineToArgvW splits it: the C runtime's argv
// is in the ANSI code page, which loses every character outside it.
std::vector<std::string> program_args(int argc, char** argv);

#ifdef _WIN32
// A Windows command line's arguments in UTF-8; an argument that is not valid Unicode (an
// unpaired surrogate) gives the fatal text instead.
std::expected<std::vector<std::string>, std::string> split_command_line(std::wstring_view line);
#endif

// Sets `name` to "1" for this process; a failing system call is fatal.
void set_env_to_one(const char* name);

// Sets `name` to "1" unless it is set already, to anything, the empty text included.
void set_env_switch_if_unset(const char* name);

}  // namespace ombel
