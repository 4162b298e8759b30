// Which system's rules the app-store code follows where Windows and Linux differ (path syntax).
#pragma once

namespace pulvik {

enum class HostPlatform { windows, posix };

#ifdef _WIN32
inline constexpr HostPlatform kHostPlatform = HostPlatform::windows;
#else
inline constexpr HostPlatform kHostPlatform = HostPlatform::posix;
#endif

}  // namespace pulvik
