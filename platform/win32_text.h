// UTF-8, the text of every interface of ours, to and from UTF-16, the text of every
// Windows call. For the Windows backends only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::win32 {

// None when `utf8` is not valid UTF-8.
std::optional<std::wstring> to_utf16(std::string_view utf8);

// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view utf16);

// None when `utf16` holds an unpaired surrogate.
std::optional<std::string> to_utf8_strict(std::wstring_view utf16);

// The value of an environment variable as the process holds it now (not the C
// runtime's copy, which is ANSI); none when it is not set.
std::optional<std::wstring> environment_variable(const wchar_t* name);

}  // namespace platform::win32
