#include "shared-signin/src/signin_dir.h"

#include <cstdio>
#include <optional>

#include "platform/system.h"
#include "shared-signin/src/text.h"

namespace shared_signin {
namespace {

// The variable as a path when it is set and not empty.
std::optional<std::filesystem::path> path_from(std::string_view name) {
  auto value = platform::environment_path(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::uint32_t home_hash(std::string_view home) {
  std::uint32_t h = 0x84222325u;
  for (unsigned char b : home) h = (h ^ b) * 0x1b3u;
  return h;
}

std::filesystem::path signin_dir() {
  if (auto dir = path_from("OMBEL_SIGNIN_DIR")) return *dir;
  const std::filesystem::path base = path_from("XDG_RUNTIME_DIR").value_or(platform::temp_dir());
  // A HOME that is not valid text hashes like an unset one.
  const std::string home = platform::environment_text("HOME").value_or("");
  char name[32];
  std::snprintf(name, sizeof name, "ombel-signin-%08x",
                static_cast<unsigned>(home_hash(is_valid_utf8(home) ? home : "")));
  return base / name;
}

}  // namespace shared_signin
