// Page-script string literals: the one quoting with which the program writes
// values into the scripts it hands to pages.
#pragma once

#include <string>
#include <string_view>

namespace ombel::startup {

// `text` (UTF-8) as a double-quoted script string literal. Control, format,
// private-use, unassigned and separator characters (the plain space aside) and
// grapheme extenders are written as \u{...}, so the value reaches the page
// unchanged and never ends or reshapes the script around it.
std::string js_string_literal(std::string_view text);

}  // namespace ombel::startup
