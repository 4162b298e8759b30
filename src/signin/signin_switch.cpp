#include "src/signin/signin_switch.h"

#include "platform/system.h"
#include "shared-signin/src/text.h"

namespace signin {

std::atomic<std::int64_t> LAST_SIGNED_OUT_AT{0};

bool shared_signin_enabled() {
  // Read as the system holds it: the C runtime's copy on Windows is ANSI, where white space
  // outside that code page would no longer trim.
  const auto value = platform::environment_text("OMBEL_SHARED_SIGNIN");
  if (!value || !shared_signin::is_valid_utf8(*value)) return true;
  return shared_signin::trim_unicode_whitespace(*value) != "0";
}

}  // namespace signin
