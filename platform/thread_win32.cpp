#include "platform/thread.h"

#include <windows.h>

#include "platform/process.h"
#include "platform/win32_text.h"

namespace platform {
namespace {

struct Start {
  std::wstring name;
  std::move_only_function<void()>* job;
};

DWORD WINAPI run_job(LPVOID raw) {
  auto* start = static_cast<Start*>(raw);
  // SetThreadDescription came with Windows 10 1607: looked up, so an older system only
  // loses the name.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
    if (auto set = reinterpret_cast<SetDescription>(
            reinterpret_cast<void*>(::GetProcAddress(kernel, "SetThreadDescription")))) {
      set(::GetCurrentThread(), start->name.c_str());
    }
  }
  (*start->job)();
  return 0;
}

}  // namespace

std::expected<void, std::string> run_on_own_thread(std::string_view name, std::size_t stack_size,
                                                   std::move_only_function<void()>& job) {
  Start start{win32::to_utf16(name).value_or(L""), &job};
  // The size is the stack's reservation, not only its first commit.
  HANDLE thread = ::CreateThread(nullptr, stack_size, run_job, &start,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return std::unexpected(system_error_text(static_cast<int>(::GetLastError())));
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return {};
}

}  // namespace platform
