// Full Unicode lower-casing for the tests on program names and paths.
#pragma once

#include <string>
#include <string_view>

namespace pulvik {

// Lower-cases UTF-8 text by the locale-independent Unicode rules; invalid sequences become
// U+FFFD first.
std::string unicode_lower(std::string_view text);

}  // namespace pulvik
