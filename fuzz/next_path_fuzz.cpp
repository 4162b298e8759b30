// Any start address through normalize_next_path: the next path begins with exactly one "/" and,
// read by a URL parser against the platform's origin, stays on that origin; so does the whole
// hand-off address.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "fuzz/fuzz_check.h"
#include "shared-signin/src/url/handoff_url.h"
#include "weburl/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const weburl::Url origin = *weburl::parse(build_settings::signin_origin);
  const std::string next = shared_signin::normalize_next_path(input);
  fuzz_check(next.starts_with('/') && !next.starts_with("//"), "exactly one leading slash", next);
  if (const auto target = weburl::parse(next, &origin)) {
    fuzz_check(target->origin() == origin.origin(), "the next path stays on the origin",
               next + "\n" + target->href());
  }
  const std::string handoff = shared_signin::session_url("t", next);
  const auto parsed = weburl::parse(handoff);
  fuzz_check(parsed.has_value() && parsed->origin() == origin.origin() &&
                 parsed->pathname() == "/api/sso/session" && parsed->hash().empty(),
             "the hand-off address is the sign-in service's", handoff);
  return 0;
}
