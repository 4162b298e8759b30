#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/process.h"
#include "platform/process_win32.h"
#include "platform/win32_security.h"
#include "platform/win32_text.h"

namespace platform {

namespace {

constexpr std::string_view kProgramNotFound = "program not found";

std::string last_error_text() { return system_error_text(static_cast<int>(::GetLastError())); }

using win32::Handle;

bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool ends_with_ci(std::wstring_view text, std::wstring_view suffix) {
  return text.size() >= suffix.size() &&
         ::_wcsicmp(text.substr(text.size() - suffix.size()).data(), suffix.data()) == 0;
}

// Batch files run through cmd.exe, which reads the arguments by rules of its own: outside
// input in them could become commands. Only real programs are started.
bool is_batch_file(std::wstring_view path) {
  return ends_with_ci(path, L".bat") || ends_with_ci(path, L".cmd");
}

std::vector<std::wstring> split_list(std::wstring_view list) {
  std::vector<std::wstring> parts;
  while (!list.empty()) {
    const std::size_t semi = list.find(L';');
    std::wstring part(list.substr(0, semi));
    // Windows tolerates quoted PATH entries ("C:\Program Files\x").
    if (part.size() >= 2 && part.front() == L'"' && part.back() == L'"')
      part = part.substr(1, part.size() - 2);
    if (!part.empty()) parts.push_back(std::move(part));
    if (semi == std::wstring_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  return parts;
}

// "C:\dir" or "\\server\share": an entry such as "." or "bin" would be the current folder
// or lie below it.
bool is_absolute(std::wstring_view dir) {
  const bool drive = dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/');
  const bool unc = dir.size() >= 2 && (dir[0] == L'\\' || dir[0] == L'/') &&
                   (dir[1] == L'\\' || dir[1] == L'/');
  return drive || unc;
}

bool names_a_path(std::wstring_view program) {
  return program.find_first_of(L"\\/:") != std::wstring_view::npos;
}

}  // namespace

std::expected<std::wstring, std::string> resolve_program_win32(std::wstring_view program) {
  if (program.empty()) return std::unexpected(std::string(kProgramNotFound));
  if (names_a_path(program)) {
    if (is_batch_file(program)) {
      return std::unexpected(std::string("batch files are not started as programs"));
    }
    return std::wstring(program);
  }
  // Our own search rather than CreateProcessW's, which looks in the program's folder, the
  // current folder and system32 before PATH: only PATH's absolute folders count here.
  std::vector<std::wstring> extensions;
  for (auto& ext : split_list(win32::environment_variable(L"PATHEXT").value_or(L".COM;.EXE")))
    if (!is_batch_file(ext)) extensions.push_back(std::move(ext));
  const bool has_extension = program.find(L'.') != std::wstring_view::npos;
  for (const auto& dir : split_list(win32::environment_variable(L"PATH").value_or(L""))) {
    if (!is_absolute(dir)) continue;
    std::wstring base = dir;
    if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
    base += program;
    if (has_extension && !is_batch_file(base) && is_file(base)) return base;
    for (const auto& ext : extensions) {
      if (is_file(base + ext)) return base + ext;
    }
  }
  return std::unexpected(std::string(kProgramNotFound));
}

void append_quoted_argument(std::wstring& line, std::wstring_view arg) {
  // The rules CommandLineToArgvW (and the C runtime) read back: quotes around an argument
  // that is empty or holds a blank or a tab; backslashes are literal unless they precede a
  // quote, so those before a quote, and those before the closing quote, are doubled.
  const bool quote = arg.empty() || arg.find_first_of(L" \t") != std::wstring_view::npos;
  if (quote) line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') line.append(backslashes + 1, L'\\');
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(quote ? backslashes * 2 : backslashes, L'\\');
  if (quote) line += L'"';
}

std::expected<std::wstring, std::string> command_line_win32(
    std::wstring_view program, const std::vector<std::string>& args) {
  // The program's own name is read up to the next quote, without escapes.
  if (program.find(L'"') != std::wstring_view::npos)
    return std::unexpected(std::string("program name holds a quote"));
  std::wstring line = L"\"" + std::wstring(program) + L"\"";
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos)
      return std::unexpected(std::string("argument holds a nul byte"));
    auto wide = win32::to_utf16(arg);
    if (!wide) return std::unexpected(std::string("argument is not valid UTF-8"));
    line += L' ';
    append_quoted_argument(line, *wide);
  }
  return line;
}

namespace {

struct Pipe {
  Handle read;
  Handle write;
};

// The child's end is inheritable, ours is not.
std::expected<Pipe, std::string> make_pipe() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) return std::unexpected(last_error_text());
  Pipe p{Handle(r), Handle(w)};
  if (!::SetHandleInformation(p.read.get(), HANDLE_FLAG_INHERIT, 0))
    return std::unexpected(last_error_text());
  return p;
}

std::expected<Handle, std::string> open_null(bool for_reading) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = ::CreateFileW(L"NUL", for_reading ? GENERIC_READ : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(last_error_text());
  return Handle(h);
}

// Our own standard stream as an inheritable copy (none when we have none).
std::expected<Handle, std::string> inherited(DWORD which) {
  HANDLE own = ::GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return Handle();
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
    return Handle();  // not a handle that can be handed on (e.g. a closed console)
  return Handle(copy);
}

struct Child {
  Handle process;
  Handle out;  // our ends of the captured streams, if any
  Handle err;
};

enum class Mode { attached, detached };

std::expected<Handle, std::string> child_stream(Stdio mode, DWORD which, Pipe* pipe) {
  switch (mode) {
    case Stdio::inherit:
      return inherited(which);
    case Stdio::null:
      return open_null(which == STD_INPUT_HANDLE);
    case Stdio::capture: {
      auto p = make_pipe();
      if (!p) return std::unexpected(p.error());
      *pipe = std::move(*p);
      return std::move(pipe->write);
    }
  }
  return std::unexpected(std::string("unknown stream mode"));
}

class AttributeList {
 public:
  explicit AttributeList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~AttributeList() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

std::expected<Child, std::string> start(const ProcessRequest& request, bool capture_out,
                                        bool capture_err, Mode mode) {
  if (request.stdin_mode == Stdio::capture)
    return std::unexpected(std::string("standard input can be null or inherited, not captured"));
  if (request.program.find('\0') != std::string::npos)
    return std::unexpected(std::string("program name holds a nul byte"));
  auto program = win32::to_utf16(request.program);
  if (!program) return std::unexpected(std::string("program name is not valid UTF-8"));
  auto path = resolve_program_win32(*program);
  if (!path) return std::unexpected(path.error());
  auto line = command_line_win32(*path, request.args);
  if (!line) return std::unexpected(line.error());

  Stdio out_mode = capture_out ? Stdio::capture : request.stdout_mode;
  Stdio err_mode = capture_err ? Stdio::capture : request.stderr_mode;
  // Nobody reads a released child's output.
  if (mode == Mode::detached) {
    if (out_mode == Stdio::capture) out_mode = Stdio::null;
    if (err_mode == Stdio::capture) err_mode = Stdio::null;
  }
  Pipe out_pipe, err_pipe;
  auto in = child_stream(request.stdin_mode, STD_INPUT_HANDLE, nullptr);
  if (!in) return std::unexpected(in.error());
  auto out = child_stream(out_mode, STD_OUTPUT_HANDLE, &out_pipe);
  if (!out) return std::unexpected(out.error());
  auto err = child_stream(err_mode, STD_ERROR_HANDLE, &err_pipe);
  if (!err) return std::unexpected(err.error());

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in->get();
  si.StartupInfo.hStdOutput = out->get();
  si.StartupInfo.hStdError = err->get();
  // Only these three handles reach the child, not whatever else of ours is inheritable.
  std::vector<HANDLE> handed;
  for (HANDLE h : {in->get(), out->get(), err->get()}) {
    if (h && std::find(handed.begin(), handed.end(), h) == handed.end()) handed.push_back(h);
  }
  AttributeList attributes(handed);
  DWORD flags = 0;
  if (request.no_console_window) flags |= CREATE_NO_WINDOW;
  if (attributes.get()) {
    si.lpAttributeList = attributes.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION pi{};
  // The resolved full path as the program: CreateProcessW searches nothing then.
  if (!::CreateProcessW(path->c_str(), line->data(), nullptr, nullptr, !handed.empty(), flags,
                        nullptr, nullptr, &si.StartupInfo, &pi))
    return std::unexpected(last_error_text());
  ::CloseHandle(pi.hThread);
  Child child;
  child.process = Handle(pi.hProcess);
  child.out = std::move(out_pipe.read);
  child.err = std::move(err_pipe.read);
  return child;
}

std::expected<ExitStatus, std::string> wait_for(const Handle& process) {
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0)
    return std::unexpected(last_error_text());
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return std::unexpected(last_error_text());
  // Exit codes are 32 bits; one with the top bit set reads as a negative number.
  return ExitStatus{static_cast<int>(code)};
}

// Reads one pipe to its end; a null sink drops the bytes.
void read_to_end(const Handle& pipe, std::string* sink) {
  char buf[65536];
  DWORD got = 0;
  while (::ReadFile(pipe.get(), buf, sizeof buf, &got, nullptr) && got > 0) {
    if (sink) sink->append(buf, got);
  }
}

// Both pipes at once (standard error on a thread of its own), so a child that fills one
// while we read the other cannot stall.
void drain(Child& child, std::string* out_sink, std::string* err_sink) {
  std::thread err_reader;
  if (child.err) {
    try {
      err_reader = std::thread([&] { read_to_end(child.err, err_sink); });
    } catch (const std::system_error&) {
      child.err.reset();  // the child then sees a broken pipe rather than blocking
    }
  }
  if (child.out) read_to_end(child.out, out_sink);
  if (err_reader.joinable()) err_reader.join();
  child.out.reset();
  child.err.reset();
}

}  // namespace

std::string system_error_text(int errnum) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(errnum), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
  if (text) ::LocalFree(text);
  // The system's texts end with a line break.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' '))
    message.pop_back();
  std::string out = message.empty() ? "Unknown error" : win32::to_utf8(message);
  return out + " (os error " + std::to_string(errnum) + ")";
}

std::expected<ExitStatus, std::string> run_and_wait(const ProcessRequest& request) {
  auto child = start(request, false, false, Mode::attached);
  if (!child) return std::unexpected(child.error());
  drain(*child, nullptr, nullptr);
  return wait_for(child->process);
}

std::expected<ProcessOutput, std::string> run_and_capture(const ProcessRequest& request) {
  auto child = start(request, true, true, Mode::attached);
  if (!child) return std::unexpected(child.error());
  ProcessOutput output;
  drain(*child, &output.out, &output.err);
  auto status = wait_for(child->process);
  if (!status) return std::unexpected(status.error());
  output.status = *status;
  return output;
}

std::expected<void, std::string> spawn_detached(const ProcessRequest& request) {
  // Windows keeps no zombies: closing our handle releases the child, which runs on.
  auto child = start(request, false, false, Mode::detached);
  if (!child) return std::unexpected(child.error());
  return {};
}

}  // namespace platform
