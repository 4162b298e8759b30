#include "src/signin/signin_switch.h"

#include <cstdlib>
#include <string_view>

#include "shared-signin/src/text.h"

namespace signin {

std::atomic<std::int64_t> LAST_SIGNED_OUT_AT{0};

bool shared_signin_enabled() {
  const char* raw = std::getenv("OMBEL_SHARED_SIGNIN");
  if (raw == nullptr) return true;
  const std::string_view value = raw;
  if (!shared_signin::is_valid_utf8(value)) return true;
  return shared_signin::trim_unicode_whitespace(value) != "0";
}

}  // namespace signin
