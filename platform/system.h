// System services that have no GUI: clock, folders, language, identity.
#pragma once

#include <cstdint>

namespace platform {

// The system clock as milliseconds since the Unix epoch. Every time stamp the
// program writes or compares comes from here.
std::int64_t unix_time_ms();

}  // namespace platform
