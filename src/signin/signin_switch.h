// The shared sign-in switch and the newest sign-out stamp this process has dealt with.
#pragma once

#include <atomic>
#include <cstdint>

namespace signin {

// False only when OMBEL_SHARED_SIGNIN is set, is valid UTF-8 and is exactly "0" once Unicode
// white space is trimmed from both ends. Read afresh at every call.
bool shared_signin_enabled();

// The newest sign-out stamp (Unix ms) this process acted on or took over; 0 at start. Written
// only by exchange, read only by load.
extern std::atomic<std::int64_t> LAST_SIGNED_OUT_AT;

}  // namespace signin
