#include "src/main/command_line.h"

#include <cerrno>
#include <cstdlib>

#include "platform/process.h"
#include "src/main/fatal.h"
#include "weburl/utf8.h"

namespace ombel {
namespace {

// Invalid bytes as \xNN, so the message itself stays readable text.
std::string escaped_bytes(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xf];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> collect_args(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    if (!weburl::is_valid_utf8(arg)) {
      fatal("command-line argument is not valid Unicode: \"" + escaped_bytes(arg) + "\"");
    }
    args.push_back(std::move(arg));
  }
  return args;
}

void set_env_to_one(const char* name) {
#ifdef _WIN32
  const int failed = ::_putenv_s(name, "1");
#else
  const int failed = ::setenv(name, "1", 1);
#endif
  if (failed != 0) {
    fatal(std::string("failed to set ") + name + ": " + platform::system_error_text(errno));
  }
}

void set_env_switch_if_unset(const char* name) {
  if (std::getenv(name) == nullptr) set_env_to_one(name);
}

}  // namespace ombel
