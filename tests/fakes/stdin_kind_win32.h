// Which kind of standard input a Windows stand-in may read, shared by the stand-in and the
// helper that installs it.
#pragma once

#include <windows.h>

#include <string>

namespace fakes {

// "disk" or "pipe" for a standard input that can be read to its end, "" for anything else (a
// console, NUL, none). Under wine a pipe or file handed down from Linux tells nothing more
// about itself, so the kind is all a stand-in can compare with the test program's own.
inline std::string readable_stdin_kind() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return "";
  switch (::GetFileType(in)) {
    case FILE_TYPE_DISK:
      return "disk";
    case FILE_TYPE_PIPE:
      return "pipe";
    default:
      return "";
  }
}

}  // namespace fakes
