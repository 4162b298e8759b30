#pragma once

#include <string_view>

namespace bridge {

// The page bridge script (speech bridge, scope guard, app-store install bridge),
// with the build's web domain filled in. Every window's initialisation script
// ends with it.
std::string_view bridge_script();

}  // namespace bridge
