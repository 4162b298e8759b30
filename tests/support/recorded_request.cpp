// What a test server recorded, read the same wherever the server runs.
#include <algorithm>
#include <cctype>

#include "tests/support/https_test_server.h"

namespace test_support {
namespace {

std::string to_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::string RecordedRequest::header(std::string_view name) const {
  const auto wanted = to_lower(name);
  for (const auto& [n, v] : headers) {
    if (to_lower(n) == wanted) return v;
  }
  return {};
}

std::size_t RecordedRequest::header_count(std::string_view name) const {
  const auto wanted = to_lower(name);
  return static_cast<std::size_t>(std::count_if(
      headers.begin(), headers.end(), [&](const auto& h) { return to_lower(h.first) == wanted; }));
}

}  // namespace test_support
