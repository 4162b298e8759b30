#include <windows.h>
// After windows.h.
#include <bcrypt.h>
// After windows.h.
#include <shobjidl.h>

#include <string>

#include "platform/process.h"
#include "platform/system.h"
#include "platform/win32_text.h"

namespace platform {

namespace {

// The Unix epoch as a Windows file time (100 ns units since 1601).
constexpr std::uint64_t kUnixEpochFileTime = 116444736000000000ULL;

using GetTempPath2WFn = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W (Windows 11, and 10 since its 2022 updates) gives the temporary folder of
// the user even to a SYSTEM process; looked up at run time, as older systems and wine 8
// lack it.
GetTempPath2WFn get_temp_path2() {
  static const GetTempPath2WFn fn = [] {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel ? ::GetProcAddress(kernel, "GetTempPath2W") : nullptr;
    return reinterpret_cast<GetTempPath2WFn>(reinterpret_cast<void*>(proc));
  }();
  return fn;
}

}  // namespace

std::int64_t unix_time_ms() {
  FILETIME ft;
  ::GetSystemTimePreciseAsFileTime(&ft);
  const std::uint64_t t = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  if (t < kUnixEpochFileTime) return 0;
  const std::uint64_t since = t - kUnixEpochFileTime;
  return static_cast<std::int64_t>(since / 10000000 * 1000 + since % 10000000 / 10000);
}

std::filesystem::path temp_dir() {
  wchar_t buffer[MAX_PATH + 1];
  const GetTempPath2WFn temp_path2 = get_temp_path2();
  DWORD n = temp_path2 ? temp_path2(MAX_PATH + 1, buffer) : ::GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) return std::filesystem::path(L"C:\\Windows\\Temp");
  std::wstring dir(buffer, n);
  // "C:\Users\me\AppData\Local\Temp\": the separator at the end is the system's habit.
  if (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
  return std::filesystem::path(dir);
}

std::expected<std::filesystem::path, std::string> current_exe() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(system_error_text(static_cast<int>(::GetLastError())));
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::uint16_t user_default_ui_language() { return ::GetUserDefaultUILanguage(); }

std::uint16_t ui_language_from_locale(std::string_view locale) {
  // language[_REGION][.codeset][@modifier] as a Windows locale name: "fa-IR".
  std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  std::string_view language = name.substr(0, name.find('_'));
  if (language.empty() || language == "C" || language == "POSIX") return 0;
  std::string tag(name);
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  auto wide = win32::to_utf16(tag);
  if (!wide) return 0;
  LCID lcid = ::LocaleNameToLCID(wide->c_str(), 0);
  if (lcid == 0 && tag.size() > language.size()) {
    // A region Windows does not pair with the language: the language alone.
    wide = win32::to_utf16(language);
    lcid = wide ? ::LocaleNameToLCID(wide->c_str(), 0) : 0;
  }
  // A language alone comes back as its default pair ("fa" gives 0x0429).
  return lcid == 0 || lcid == LOCALE_CUSTOM_UNSPECIFIED ? 0 : LANGIDFROMLCID(lcid);
}

void set_app_identity(std::string_view app_id) {
  // The taskbar groups our windows, and finds our shortcut, by this id.
  auto wide = win32::to_utf16(app_id);
  if (wide) (void)::SetCurrentProcessExplicitAppUserModelID(wide->c_str());
}

std::uint32_t current_process_id() { return ::GetCurrentProcessId(); }

bool random_bytes(std::span<unsigned char> out) {
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::optional<std::filesystem::path> environment_path(std::string_view name) {
  const auto wide = win32::to_utf16(name);
  if (!wide) return std::nullopt;
  auto value = win32::environment_variable(wide->c_str());
  if (!value) return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::string> environment_text(std::string_view name) {
  const auto wide = win32::to_utf16(name);
  if (!wide) return std::nullopt;
  const auto value = win32::environment_variable(wide->c_str());
  if (!value) return std::nullopt;
  return win32::to_utf8_strict(*value);
}

}  // namespace platform
