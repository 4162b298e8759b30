#include "src/signin/signin_log.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <utility>

namespace signin {
namespace {

std::mutex tap_mutex;
std::function<void(std::string_view)> active_tap;

}  // namespace

void signin_log(std::string_view message) {
  {
    const std::lock_guard guard(tap_mutex);
    if (active_tap) active_tap(message);
  }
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

SigninLogTap::SigninLogTap(std::function<void(std::string_view)> tap) {
  const std::lock_guard guard(tap_mutex);
  active_tap = std::move(tap);
}

SigninLogTap::~SigninLogTap() {
  const std::lock_guard guard(tap_mutex);
  active_tap = nullptr;
}

}  // namespace signin
