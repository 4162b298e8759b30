// UTF-8 checks the parser needs: inputs are bytes, the URL Standard works on scalar values.
#pragma once

#include <string>
#include <string_view>

namespace weburl {

bool is_ascii(std::string_view s);
bool is_valid_utf8(std::string_view s);
// Decodes the way the Encoding Standard's UTF-8 decoder does (no BOM handling): each maximal
// ill-formed subsequence becomes U+FFFD.
std::string to_valid_utf8(std::string_view s);

}  // namespace weburl
