// Which characters a quoted text writes as \u{...} rather than as themselves.
#pragma once

namespace framework {

// Control, format, surrogate, private-use, unassigned and separator characters
// (the plain space aside) and grapheme extenders: invisible or shaping, so a
// reader could not see them, and some end or reshape the text around them.
bool needs_unicode_escape(char32_t cp);

}  // namespace framework
