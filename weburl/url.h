// WHATWG URL parsing and serialisation. A `Url` holds its serialisation (href) and the
// boundaries of each component inside it; the getters give the URL API's strings.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "weburl/host.h"
#include "weburl/parse_error.h"

namespace weburl {

class Url {
 public:
  const std::string& href() const { return href_; }
  std::string origin() const;  // "null" for opaque origins
  std::string protocol() const;
  std::string username() const;
  std::string password() const;
  std::string host() const;      // hostname[:port]
  std::string hostname() const;  // IPv6 in brackets
  std::string port() const;      // "" when default or absent
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;

  std::string_view scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
  bool has_host() const { return has_host_; }
  std::optional<std::uint16_t> port_number() const { return port_; }
  bool is_special() const { return special_; }
  bool has_opaque_path() const { return opaque_path_; }

 private:
  friend struct UrlBuilder;
  std::string_view slice(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }

  std::string href_;
  std::uint32_t scheme_end_ = 0;  // the ':' after the scheme
  std::uint32_t username_begin_ = 0, username_end_ = 0;
  std::uint32_t password_begin_ = 0, password_end_ = 0;
  std::uint32_t host_begin_ = 0, host_end_ = 0;
  std::uint32_t path_begin_ = 0, path_end_ = 0;
  std::uint32_t query_begin_ = 0;     // the '?', or kAbsent
  std::uint32_t fragment_begin_ = 0;  // the '#', or kAbsent
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool opaque_path_ = false;
  bool special_ = false;
};

// Parses `input`, relative to `base` when given. Leading and trailing C0 controls and spaces
// are ignored, as are tabs and newlines anywhere.
std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

}  // namespace weburl
