// Setting and clearing the process's environment variables from a test, on POSIX and on
// Windows (where the C library's table and the process's own block both change).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#else
#include <unistd.h>
#endif

namespace test_env {

#ifdef _WIN32
// UTF-8 to UTF-16, so a value outside the ANSI code page reaches the process as it is.
inline std::wstring wide(const std::string& utf8) {
  const int size = static_cast<int>(utf8.size());
  std::wstring out(
      static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)),
      L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), static_cast<int>(out.size()));
  return out;
}
#endif

// `value` is UTF-8 on Windows.
inline void set(const char* name, const std::string& value) {
#ifdef _WIN32
  ::_wputenv_s(wide(name).c_str(), wide(value).c_str());
#else
  ::setenv(name, value.c_str(), 1);
#endif
}

inline void unset(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

// The variable as exactly this path, whatever its characters (on Windows also a name no
// UTF-8 text can hold).
inline void set_to_path(const char* name, const std::filesystem::path& path) {
#ifdef _WIN32
  ::_wputenv_s(wide(name).c_str(), path.c_str());
#else
  ::setenv(name, path.c_str(), 1);
#endif
}

// PATH as exactly one folder.
inline void set_path_to(const std::filesystem::path& folder) { set_to_path("PATH", folder); }

// The variable the system's temporary folder is read from.
#ifdef _WIN32
inline constexpr const char* kTempVariable = "TMP";
#else
inline constexpr const char* kTempVariable = "TMPDIR";
#endif

// How the program names the user in its own folder under the temporary folder: the numeric
// user id on POSIX, the account's SID on Windows.
inline std::string user_id_text() {
#ifdef _WIN32
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::string text;
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  LPSTR sid = nullptr;
  if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
    text = sid;
    ::LocalFree(sid);
  }
  ::CloseHandle(token);
  return text;
#else
  return std::to_string(::geteuid());
#endif
}

}  // namespace test_env
