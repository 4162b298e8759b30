// System services that have no GUI: clock, folders, language, identity.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The system clock as milliseconds since the Unix epoch. Every time stamp the
// program writes or compares comes from here.
std::int64_t unix_time_ms();

// The user's temporary folder as the system reports it: TMPDIR, else /tmp; on Windows
// GetTempPath2W, or GetTempPathW where the system lacks it (no separator at the end).
std::filesystem::path temp_dir();

// The running executable's path, or the system error text.
std::expected<std::filesystem::path, std::string> current_exe();

// The user's UI language as a Windows language id (LANGID), taken from the
// first of LC_ALL, LC_MESSAGES, LANG that is set and not empty; 0 for "C",
// "POSIX" and languages we do not know. On Windows GetUserDefaultUILanguage.
std::uint16_t user_default_ui_language();

// The same for one locale name such as "fa_IR.UTF-8".
std::uint16_t ui_language_from_locale(std::string_view locale);

// Names the program (GLib's program name, which GTK uses as the window class
// and the desktop uses to group windows; on Windows the process's explicit
// application user-model id). Call before the toolkit starts.
void set_app_identity(std::string_view app_id);

std::uint32_t current_process_id();

// Fills `out` from the system's random source; false when it cannot.
bool random_bytes(std::span<unsigned char> out);

// An environment variable as the process holds it now; none when it is not set. On Windows
// read in UTF-16, never through the C runtime's ANSI copy.
// As a path, unchanged.
std::optional<std::filesystem::path> environment_path(std::string_view name);
// As UTF-8 text: on Linux the bytes as they are (which need not be UTF-8); on Windows none
// also when the value is not valid UTF-16.
std::optional<std::string> environment_text(std::string_view name);

}  // namespace platform
