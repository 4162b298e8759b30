/*
 * Finds the running executable through the kernel's /proc/self/exe link; a failed read becomes
 * system_error_text()'s message for that error.
 */
#include <cerrno>
#include <system_error>

#include "platform/process.h"
#include "platform/system.h"

namespace platform {

std::expected<std::filesystem::path, std::string> current_exe() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(system_error_text(ec.value()));
  return path;
}

}  // namespace platform
