#include "src/main/command_line.h"

#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include "platform/win32_text.h"
#endif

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

std::string not_unicode(std::string_view bytes) {
  return "command-line argument is not valid Unicode: \"" + escaped_bytes(bytes) + "\"";
}

#ifdef _WIN32
// UTF-16 as UTF-8 bytes, an unpaired surrogate encoded like any other code point, so that the
// message shows which one it was.
std::string generalized_utf8(std::wstring_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}
#endif

}  // namespace

std::vector<std::string> collect_args(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    if (!weburl::is_valid_utf8(arg)) fatal(not_unicode(arg));
    args.push_back(std::move(arg));
  }
  return args;
}

#ifdef _WIN32
std::expected<std::vector<std::string>, std::string> split_command_line(std::wstring_view line) {
  const std::wstring terminated(line);
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(terminated.c_str(), &argc);
  if (argv == nullptr) {
    return std::unexpected("failed to read the command line: " +
                           platform::system_error_text(static_cast<int>(::GetLastError())));
  }
  std::vector<std::string> args;
  std::string failure;
  for (int i = 0; i < argc && failure.empty(); ++i) {
    const std::wstring_view arg = argv[i];
    if (auto text = platform::win32::to_utf8_strict(arg)) {
      args.push_back(std::move(*text));
    } else {
      failure = not_unicode(generalized_utf8(arg));
    }
  }
  ::LocalFree(argv);
  if (!failure.empty()) return std::unexpected(failure);
  return args;
}

std::vector<std::string> program_args(int /*argc*/, char** /*argv*/) {
  auto args = split_command_line(::GetCommandLineW());
  if (!args) fatal(args.error());
  return *std::move(args);
}
#else
std::vector<std::string> program_args(int argc, char** argv) { return collect_args(argc, argv); }
#endif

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
