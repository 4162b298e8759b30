// Starting other programs: by bare name (PATH search) or path, with separate
// arguments, never through a shell.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class Stdio { null, inherit, capture };

struct ProcessRequest {
  // Every member has an initialiser, so designated initialisers may leave
  // any out without -Wmissing-field-initializers.
  std::string program{};            // bare name (PATH search) or a path (holds a '/';
                                    // on Windows also '\\' or ':')
  std::vector<std::string> args{};  // handed to the child one by one, unchanged
  Stdio stdin_mode = Stdio::null;   // null or inherit
  Stdio stdout_mode = Stdio::inherit;
  Stdio stderr_mode = Stdio::inherit;
  bool no_console_window = false;  // Windows CREATE_NO_WINDOW; no effect here
};

// `code` is the child's exit status; it is absent when a signal ended the child.
struct ExitStatus {
  std::optional<int> code{};
};

struct ProcessOutput {
  ExitStatus status{};
  std::string out{};
  std::string err{};
};

// Every failure is the system error text (see system_error_text); a bare name
// found nowhere on PATH gives "program not found". On Windows a bare name is
// tried with PATHEXT's extensions, never in the current folder, and batch files
// are never started: cmd would read their arguments by rules of its own.

// Runs the program and waits for its end. A stream set to capture is read and
// dropped, so a chatty child cannot block on a full pipe.
std::expected<ExitStatus, std::string> run_and_wait(const ProcessRequest& request);

// Runs the program and waits for its end, capturing standard output and
// standard error whatever stdout_mode and stderr_mode say.
std::expected<ProcessOutput, std::string> run_and_capture(const ProcessRequest& request);

// Starts the program in a session of its own and returns at once; the child
// outlives the caller and is reaped when it ends, never left a zombie. A
// stream set to capture goes to /dev/null, as nobody reads it.
std::expected<void, std::string> spawn_detached(const ProcessRequest& request);

// The OS message for errnum (an errno value; on Windows a system error code),
// then " (os error N)": "No such file or directory (os error 2)".
std::string system_error_text(int errnum);

}  // namespace platform
