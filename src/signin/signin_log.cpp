#include "src/signin/signin_log.h"

#include <mutex>
#include <string>
#include <utility>

#include "platform/files.h"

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
  // The whole line at once, so lines from several threads never interleave.
  platform::write_standard_error(line);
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
