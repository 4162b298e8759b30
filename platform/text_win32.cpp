/*
 * Converts text between UTF-8 and UTF-16 and reads environment variables through the Windows API.
 * Each conversion calls the system twice, first without a buffer to learn the length, then to fill
 * a string of exactly that length. Both functions that produce UTF-8 share one helper and differ
 * in whether an unpaired surrogate counts as an error.
 */
#include <windows.h>

#include "platform/win32_text.h"

namespace platform::win32 {

std::optional<std::wstring> to_utf16(std::string_view utf8) {
  // The system call fails on a size of 0, so without this line empty text would be reported as
  // invalid.
  if (utf8.empty()) return std::wstring();
  const int size = static_cast<int>(utf8.size());
  // With an explicit size, n counts no terminator: "é" is 2 bytes in and gives n = 1.
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), n);
  return out;
}

namespace {

std::optional<std::string> convert(std::wstring_view utf16, DWORD flags) {
  if (utf16.empty()) return std::string();
  const int size = static_cast<int>(utf16.size());
  const int n =
      ::WideCharToMultiByte(CP_UTF8, flags, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, flags, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

std::string to_utf8(std::wstring_view utf16) { return convert(utf16, 0).value_or(std::string()); }

std::optional<std::string> to_utf8_strict(std::wstring_view utf16) {
  return convert(utf16, WC_ERR_INVALID_CHARS);
}

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // Zero can mean an empty value as well as a failure; the last error, cleared before the call,
    // tells them apart.
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    // A value of 300 characters first gives n = 301 against 256, then 300 against 301, which fits.
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // n counts the terminator when the buffer was too small
  }
}

}  // namespace platform::win32
