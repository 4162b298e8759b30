#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "platform/system.h"
#include "platform/win32_text.h"
#include "tests/fakes/fake_programs.h"
#include "tests/fakes/fake_programs_internal.h"
#include "tests/fakes/stdin_kind_win32.h"

namespace fakes {

namespace {

void set_path(const std::wstring* value) {
  if (_wputenv_s(L"PATH", value ? value->c_str() : L"") != 0) fail("cannot set PATH");
}

}  // namespace

FakePrograms::FakePrograms() {
  static std::atomic<unsigned> made{0};
  const std::wstring leaf = L"fake-programs-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(made++) + L"-" + std::to_wstring(::GetTickCount64());
  dir_ = platform::temp_dir() / leaf;
  if (!::CreateDirectoryW(dir_.c_str(), nullptr))
    fail("cannot make the folder " + platform::win32::to_utf8(dir_.native()));
  // A stand-in that inherits the test program's own standard input leaves it unread.
  write_file(dir_ / ".runner-stdin", readable_stdin_kind());
}

FakePrograms::~FakePrograms() {
  if (path_changed_) {
    if (saved_path_) {
      const std::wstring old = platform::win32::to_utf16(*saved_path_).value_or(L"");
      set_path(&old);
    } else {
      set_path(nullptr);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::filesystem::path FakePrograms::path(std::string_view name) const {
  return dir_ / (platform::win32::to_utf16(name).value_or(L"") + L".exe");
}

void install_stand_in_at(const std::filesystem::path& target) {
  // Windows keeps a running program's file from being replaced, and a stand-in installed
  // before is this very copy: installing it again leaves it (only its answer changes).
  if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  if (!::CopyFileW(platform::win32::to_utf16(FAKE_PROGRAM_PATH)->c_str(), target.c_str(), TRUE))
    fail("cannot install " + platform::win32::to_utf8(target.native()) + ": " +
         platform::system_error_text(static_cast<int>(::GetLastError())));
}

std::filesystem::path FakePrograms::install(std::string_view name) {
  auto target = path(name);
  install_stand_in_at(target);
  return target;
}

void FakePrograms::put_first_on_path() {
  const auto old = platform::win32::environment_variable(L"PATH");
  if (!path_changed_) {
    if (old) saved_path_ = platform::win32::to_utf8(*old);
    path_changed_ = true;
  }
  const std::wstring value = dir_.native() + (old ? L";" + *old : L"");
  set_path(&value);
}

}  // namespace fakes
