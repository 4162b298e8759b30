#include "src/signin/signin_log.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace signin {

void signin_log(std::string_view message) {
  std::string line = "[ombel-signin] ";
  line += message;
  line += '\n';
  // One write, so lines from several threads never interleave.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace signin
