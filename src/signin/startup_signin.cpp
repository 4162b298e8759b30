#include "src/signin/startup_signin.h"

#include "src/signin/signin_log.h"

namespace signin {

// This build has no shared sign-in yet, so start-up runs as with the switch off.
std::optional<std::string> start_shared_signin(std::string_view /*start_url*/) {
  signin_log("start: off");
  return std::nullopt;
}

}  // namespace signin
