// Sets or unsets environment variables for one test and puts the old values back. On Windows
// the process's own (UTF-16) environment, which the program reads, not the C runtime's copy.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/win32_text.h"
#endif

namespace shared_signin::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }
  // Sets `name` to `value` (UTF-8), or unsets it for none.
  void set(const std::string& name, std::optional<std::string> value) {
    saved_.emplace_back(name, platform::environment_text(name));
    apply(name, value);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    const std::wstring wide_name = platform::win32::to_utf16(name).value();
    // An empty value unsets on Windows; the variable set to nothing is written as such.
    ::_wputenv_s(wide_name.c_str(), L"");
    if (value) {
      ::SetEnvironmentVariableW(wide_name.c_str(),
                                platform::win32::to_utf16(*value).value().c_str());
    }
#else
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
#endif
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace shared_signin::testing
