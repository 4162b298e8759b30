// Small text helpers the sign-in code needs: UTF-8 checks and trimming.
#pragma once

#include <string_view>

namespace shared_signin {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text without Unicode white space (the White_Space property) at either end; a text that
// is not valid UTF-8 is trimmed only as far as its well-formed ends reach.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace shared_signin
