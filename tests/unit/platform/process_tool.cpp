// A caller of platform/process for tests that need the caller to be its own
// process: it inherits a pipe from a shell, or exits while its child runs.
//   process_tool wait STDIN STDOUT STDERR PROGRAM ARGS...  exits with the child's code
//   process_tool detach PROGRAM ARGS...                    exits at once
//   process_tool exe                                       prints current_exe()
// STDIN, STDOUT, STDERR: null, inherit or capture.
#include <cstdio>
#include <string_view>

#include "platform/process.h"
#include "platform/system.h"

namespace {

platform::Stdio stdio_from(std::string_view name) {
  if (name == "inherit") return platform::Stdio::inherit;
  if (name == "capture") return platform::Stdio::capture;
  return platform::Stdio::null;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "process_tool: %s\n", text.c_str());
  return 120;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "exe") {
    auto exe = platform::current_exe();
    if (!exe) return fail(exe.error());
    std::printf("%s", exe->c_str());
    return 0;
  }
  int first = mode == "wait" ? 5 : 2;
  if ((mode != "wait" && mode != "detach") || argc <= first) return fail("bad arguments");
  platform::ProcessRequest request{.program = argv[first]};
  for (int i = first + 1; i < argc; ++i) request.args.emplace_back(argv[i]);
  if (mode == "detach") {
    auto started = platform::spawn_detached(request);
    return started ? 0 : fail(started.error());
  }
  request.stdin_mode = stdio_from(argv[2]);
  request.stdout_mode = stdio_from(argv[3]);
  request.stderr_mode = stdio_from(argv[4]);
  auto status = platform::run_and_wait(request);
  if (!status) return fail(status.error());
  return status->code ? *status->code : fail("ended by a signal");
}
