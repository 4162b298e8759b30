#include "src/main/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ombel {

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace ombel
