// Semantic Versioning 2.0.0 versions: the package version of the application context.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::vector<std::string> build;        // dot-separated identifiers after "+"

  std::string to_string() const;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct SemVerError {
  std::string message;
};

// Accepts exactly the grammar of Semantic Versioning 2.0.0: no leading "v", no surrounding
// space, no leading zeros in numbers, and numbers that fit in 64 bits.
std::expected<SemVer, SemVerError> parse_semver(std::string_view text);

}  // namespace framework
