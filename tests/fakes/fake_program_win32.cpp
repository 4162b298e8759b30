// Stand-in for a system program in the Windows tests, the counterpart of fake-program:
// copied into a test's folder as NAME.exe (cmd.exe, reg.exe, ...), it appends one entry
// to calls.log there with its arguments exactly as CommandLineToArgvW reads them back
// from its command line, in UTF-8, then answers as NAME.delay, NAME.stdout, NAME.stderr
// and NAME.exit say. Standard input is read when it is a file or a pipe, unless the test
// program's own was of that kind (see .runner-stdin).
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/win32_text.h"
#include "tests/fakes/stdin_kind_win32.h"

namespace {

using platform::win32::to_utf8;

std::string read_all(HANDLE h) {
  std::string data;
  char buf[65536];
  DWORD got = 0;
  while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) data.append(buf, got);
  return data;
}

std::string read_file(const std::wstring& path, bool* found = nullptr) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (found) *found = h != INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string data = read_all(h);
  ::CloseHandle(h);
  return data;
}

void write_all(HANDLE h, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD wrote = 0;
    if (!::WriteFile(h, data.data() + done, static_cast<DWORD>(data.size() - done), &wrote,
                     nullptr) ||
        wrote == 0)
      return;
    done += wrote;
  }
}

}  // namespace

int main() {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const std::size_t slash = self.find_last_of(L"\\/");
  const std::wstring dir = self.substr(0, slash);
  std::wstring name = self.substr(slash + 1);
  if (name.size() > 4 && ::lstrcmpiW(name.c_str() + name.size() - 4, L".exe") == 0)
    name.resize(name.size() - 4);

  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv && i < argc; ++i) args.push_back(to_utf8(argv[i]));
  ::LocalFree(argv);

  // Input of the kind the test program itself was given is taken to be the test runner's
  // (a pipe that may never close): not the test's to give, so it stays unread.
  const std::string kind = fakes::readable_stdin_kind();
  const std::string input = !kind.empty() && kind != read_file(dir + L"\\.runner-stdin")
                                ? read_all(::GetStdHandle(STD_INPUT_HANDLE))
                                : std::string();

  std::string entry = "call " + to_utf8(name) + "\npid " +
                      std::to_string(::GetCurrentProcessId()) + "\nargs " +
                      std::to_string(args.size()) + "\n";
  for (const auto& arg : args) entry += std::to_string(arg.size()) + "\n" + arg + "\n";
  entry += "stdin " + std::to_string(input.size()) + "\n" + input + "\nend\n";

  // Calls running at the same time append whole entries, one after another.
  const std::wstring lock = dir + L"\\.lock";
  while (!::CreateDirectoryW(lock.c_str(), nullptr)) ::Sleep(10);
  HANDLE log = ::CreateFileW((dir + L"\\calls.log").c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log != INVALID_HANDLE_VALUE) {
    write_all(log, entry);
    ::CloseHandle(log);
  }
  ::RemoveDirectoryW(lock.c_str());

  const std::wstring base = dir + L"\\" + name;
  bool found = false;
  const std::string delay = read_file(base + L".delay", &found);
  if (found) ::Sleep(static_cast<DWORD>(std::stod(delay) * 1000));
  write_all(::GetStdHandle(STD_OUTPUT_HANDLE), read_file(base + L".stdout"));
  write_all(::GetStdHandle(STD_ERROR_HANDLE), read_file(base + L".stderr"));
  const std::string code = read_file(base + L".exit", &found);
  return found ? std::stoi(code) : 0;
}
