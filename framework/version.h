// The version of this desktop web-view framework, which pages can ask for.
#pragma once

#include <string_view>

namespace framework {

inline constexpr std::string_view framework_version = "1.0.0";

}  // namespace framework
