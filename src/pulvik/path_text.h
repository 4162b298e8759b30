// Paths to and from the UTF-8 texts of pages and program arguments. mingw's
// path(std::string) reads the ANSI code page, which mangles every name outside it, and its
// path::string() throws on a name UTF-8 cannot hold; POSIX paths are the bytes themselves.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "src/text/shown_text.h"
#ifdef _WIN32
#include "platform/win32_text.h"
#endif

namespace pulvik {

// Invalid UTF-8 becomes U+FFFD on Windows.
inline std::filesystem::path path_of_text(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(platform::win32::to_utf16(text::utf8_lossy(text)).value_or(L""));
#else
  return std::filesystem::path(std::string(text));
#endif
}

// The path as a program argument: UTF-8 on Windows (an unpaired surrogate becomes U+FFFD),
// the bytes themselves on POSIX.
inline std::string argument_of_path(const std::filesystem::path& path) {
#ifdef _WIN32
  return text::path_text(path);
#else
  return path.native();
#endif
}

}  // namespace pulvik
