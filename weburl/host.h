// Host parsing and serialisation of the URL Standard: domains (through IDNA), IPv4, IPv6 and
// the opaque hosts of non-special schemes.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "weburl/parse_error.h"

namespace weburl {

// Parses `input` (still percent-encoded, as it stands in the URL) and gives the host's
// serialisation: "[v6]" compressed, dotted-decimal IPv4, the ASCII domain, or the opaque host
// when `special` is false.
std::expected<std::string, ParseError> parse_host(std::string_view input, bool special);

// UTS #46 ToASCII as the URL Standard's domain to ASCII (beStrict false). `domain` is UTF-8.
std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain);

}  // namespace weburl
