#include "src/main/startup/js_literal.h"

#include <unicode/utf8.h>

#include <cstdio>

#include "framework/unicode_escape.h"

namespace ombel::startup {

std::string js_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {  // an ill-formed byte cannot be carried; show it as replaced
      out += "\xEF\xBF\xBD";
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case 0:
        // "\0" before a digit would read as an octal escape (or fail in strict code).
        out += (i < length && bytes[i] >= '0' && bytes[i] <= '9') ? "\\u{0}" : "\\0";
        continue;
      default:
        break;
    }
    if (framework::needs_unicode_escape(static_cast<char32_t>(c))) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace ombel::startup
