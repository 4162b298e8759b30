// The basic URL parser and the record it fills: weburl's own, below Url. Only url.cpp knows
// Url's layout and turns records into Urls and back.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "weburl/parse_error.h"

namespace weburl::detail {

// The URL record while parsing. A list path is kept as its serialisation ("/a/b"): segments
// never hold '/', so the list is recoverable and needs no allocation per segment.
struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

bool is_special_scheme(std::string_view scheme);

// Strips what the URL Standard strips before parsing and makes the input valid UTF-8. Returns a
// view of `input` itself when nothing needs changing, else of `storage`.
std::string_view preprocess(std::string_view input, std::string& storage);

// The basic URL parser without state override (no setters here).
std::expected<Record, ParseError> basic_parse(std::string_view in, const Record* base);

}  // namespace weburl::detail
