// The shared sign-in's log: one line on standard error per message.
#pragma once

#include <string_view>

namespace signin {

// Writes "[ombel-signin] " + message + a line end, as one write.
void signin_log(std::string_view message);

}  // namespace signin
