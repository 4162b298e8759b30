#include "shared-signin/src/signin_dir.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "shared-signin/src/text.h"

namespace shared_signin {
namespace {

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

std::filesystem::path temporary_folder() {
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : tmp;
}

}  // namespace

std::uint32_t home_hash(std::string_view home) {
  std::uint32_t h = 0x84222325u;
  for (unsigned char b : home) h = (h ^ b) * 0x1b3u;
  return h;
}

std::filesystem::path signin_dir() {
  if (auto dir = env("OMBEL_SIGNIN_DIR"); !dir.empty()) return std::filesystem::path(dir);
  auto runtime = env("XDG_RUNTIME_DIR");
  std::filesystem::path base =
      runtime.empty() ? temporary_folder() : std::filesystem::path(runtime);
  // A HOME that is not valid text hashes like an unset one.
  auto home = env("HOME");
  char name[32];
  std::snprintf(name, sizeof name, "ombel-signin-%08x",
                static_cast<unsigned>(home_hash(is_valid_utf8(home) ? home : "")));
  return base / name;
}

}  // namespace shared_signin
