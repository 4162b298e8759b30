// The process's command line and environment switches, as start-up reads and
// sets them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ombel {

// Every argument, the program path first. An argument that is not valid UTF-8
// is fatal: nothing later could treat it as text.
std::vector<std::string> collect_args(int argc, char** argv);

// Sets `name` to "1" for this process; a failing system call is fatal.
void set_env_to_one(const char* name);

// Sets `name` to "1" unless it is set already, to anything, the empty text included.
void set_env_switch_if_unset(const char* name);

}  // namespace ombel
