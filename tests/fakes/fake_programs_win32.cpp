#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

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

// The other processes running a program file of `dir`, as handles to wait on.
std::vector<HANDLE> programs_running_from(const std::filesystem::path& dir) {
  std::vector<HANDLE> running;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return running;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == ::GetCurrentProcessId()) continue;
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                   entry.th32ProcessID);
    if (!process) continue;
    std::wstring image(32768, L'\0');
    DWORD size = static_cast<DWORD>(image.size());
    std::error_code ec;
    if (::QueryFullProcessImageNameW(process, 0, image.data(), &size) &&
        std::filesystem::equivalent(std::filesystem::path(image.substr(0, size)).parent_path(),
                                    dir, ec)) {
      running.push_back(process);
    } else {
      ::CloseHandle(process);
    }
  }
  ::CloseHandle(snapshot);
  return running;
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
  // Windows deletes no file of a running program, and a stand-in nobody waited for (one
  // started detached) may still be ending: each is let end first. The removal is retried,
  // as an ended program's file can stay in use for a moment.
  using std::chrono::steady_clock;
  const auto give_up = steady_clock::now() + std::chrono::seconds(30);
  const auto left_ms = [&] {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - steady_clock::now());
    return static_cast<DWORD>(std::max<long long>(left.count(), 0));
  };
  for (HANDLE process : programs_running_from(dir_)) {
    ::WaitForSingleObject(process, left_ms());
    ::CloseHandle(process);
  }
  std::error_code ec;
  while (std::filesystem::remove_all(dir_, ec), ec && left_ms() > 0) ::Sleep(20);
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
