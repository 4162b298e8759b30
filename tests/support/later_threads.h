// The threads this program started with std::thread after a point, to wait for their end. A
// runtime's threads are detached and end on their own once it is shut down. On Windows a program
// that exits while one of them is still ending is ended with it halfway (under wine its exit can
// then hang until the server kills it), so a test that ran one waits for them first. Threads the
// system starts for itself are left out: they may live as long as the program.
#pragma once

#include <chrono>
#include <set>

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <winternl.h>

#include <algorithm>
#include <thread>
#endif

class LaterThreads {
 public:
  LaterThreads() : start_(std_thread_start()), before_(current()) {}

  // True once every thread started since this was made has ended, within `timeout`.
  bool ended_within(std::chrono::milliseconds timeout) const {
#ifdef _WIN32
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto now_running = current();
      const bool any_new = std::ranges::any_of(
          now_running, [&](unsigned long id) { return !before_.contains(id); });
      if (!any_new) return true;
      if (std::chrono::steady_clock::now() >= give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
#else
    (void)timeout;
    return true;
#endif
  }

 private:
#ifdef _WIN32
  // Where Windows started a thread: for every std::thread the same C runtime entry.
  static void* start_address(HANDLE thread) {
    using Query = NTSTATUS(NTAPI*)(HANDLE, THREADINFOCLASS, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    constexpr auto kWin32StartAddress = static_cast<THREADINFOCLASS>(9);
    void* start = nullptr;
    if (!query || query(thread, kWin32StartAddress, &start, sizeof start, nullptr) != 0)
      return nullptr;
    return start;
  }

  static void* std_thread_start() {
    void* start = nullptr;
    std::thread probe([&] {
      start = start_address(::GetCurrentThread());
    });
    probe.join();
    return start;
  }
#else
  static void* std_thread_start() { return nullptr; }
#endif

  std::set<unsigned long> current() const {
    std::set<unsigned long> ids;
#ifdef _WIN32
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
      if (entry.th32OwnerProcessID != ::GetCurrentProcessId()) continue;
      HANDLE thread = ::OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
      if (!thread) continue;
      if (start_ && start_address(thread) == start_) ids.insert(entry.th32ThreadID);
      ::CloseHandle(thread);
    }
    ::CloseHandle(snapshot);
#endif
    return ids;
  }

  void* start_;
  std::set<unsigned long> before_;
};
