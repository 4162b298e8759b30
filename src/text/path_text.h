// Paths to and from the UTF-8 texts of pages, the environment and program arguments. mingw's
// path(std::string) reads the ANSI code page, which mangles every name outside it, and its
// path::string() throws on a name UTF-8 cannot hold; POSIX paths are the bytes themselves.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/text/shown_text.h"
#ifdef _WIN32
#include "platform/win32_text.h"
#endif

namespace text {

// Invalid UTF-8 becomes U+FFFD on Windows.
inline std::filesystem::path path_of_text(std::string_view utf8) {
#ifdef _WIN32
  return std::filesystem::path(platform::win32::to_utf16(utf8_lossy(utf8)).value_or(L""));
#else
  return std::filesystem::path(std::string(utf8));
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

// The path as a program argument that names it exactly: none on Windows when the name holds
// an unpaired surrogate, which UTF-8 cannot carry.
inline std::optional<std::string> exact_argument_of_path(const std::filesystem::path& path) {
#ifdef _WIN32
  return platform::win32::to_utf8_strict(path.native());
#else
  return path.native();
#endif
}

}  // namespace text
