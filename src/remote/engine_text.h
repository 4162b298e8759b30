// Text helpers for what the remote-desktop engine prints.
#pragma once

#include <string>
#include <string_view>

namespace remote {

// The engine's output as UTF-8, each ill-formed sequence replaced by U+FFFD,
// with Unicode white space trimmed at both ends.
std::string decode_engine_output(std::string_view bytes);

// `text` (valid UTF-8) without its leading Unicode white space.
std::string_view trim_leading_white_space(std::string_view text);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace remote
