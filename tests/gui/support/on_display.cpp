// Runs a command on an X server of its own with openbox managing the windows
// (so maximising and focus are real), then stops both; exits with the
// command's code.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/gui/support/display.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: gui_on_display COMMAND [ARG...]\n";
    return 2;
  }
  std::string pattern = "/tmp/gui-display-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::filesystem::path scratch = pattern;
  int code = 2;
  {
    auto display = gui_check::start_display();
    if (!display) {
      std::cerr << "cannot start Xvfb\n";
    } else {
      auto window_manager = gui_check::start_window_manager(scratch);
      pid_t command = fork();
      if (command == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
      }
      int status = 0;
      if (command > 0 && waitpid(command, &status, 0) == command) {
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return code;
}
