// The shared sign-in's part in the program's start-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace signin {

// Runs before the main window exists. Gives the address the main window opens
// first instead of the start address, when the shared sign-in made one.
std::optional<std::string> start_shared_signin(std::string_view start_url);

}  // namespace signin
