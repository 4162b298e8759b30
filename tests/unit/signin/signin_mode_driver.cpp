// Runs the command-line sign-in modes the way the program's entry does, for the mode suite.
#include <cstdio>
#include <string>
#include <vector>

#include "src/signin/command_line_modes.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  if (auto mode = signin::command_line_mode(args)) signin::run_command_line_mode(*mode);
  std::puts("no mode");
  return 3;
}
