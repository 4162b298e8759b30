// The rule an access password for the remote-desktop engine must meet.
#pragma once

#include <cstddef>
#include <string_view>

namespace remote {

inline constexpr std::size_t min_password_chars = 8;    // Unicode scalar values
inline constexpr std::size_t max_password_bytes = 128;  // UTF-8

// At least 8 characters, at most 128 bytes, and no quotation mark, apostrophe
// or typographic single quotation mark (U+2018 .. U+201B), any of which would
// end the quoted text that carries the password to PowerShell.
bool is_acceptable_password(std::string_view password);

}  // namespace remote
