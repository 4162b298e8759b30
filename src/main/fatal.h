// Faults the program cannot go on from: the message goes to standard error and
// the process ends at once, without unwinding or clean-up.
#pragma once

#include <string_view>

namespace ombel {

[[noreturn]] void fatal(std::string_view message);

}  // namespace ombel
