// Writes the arguments the program reads (program_args) to standard output, each as its byte
// length, a line end, its bytes and a line end, untranslated, so a test can start it with any
// command line and compare.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "src/main/command_line.h"

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  std::string out;
  for (const auto& arg : ombel::program_args(argc, argv)) {
    out += std::to_string(arg.size()) + "\n" + arg + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
