// libcurl's process-wide set-up, done once before the first request.
#pragma once

namespace shared_signin {

// Initialises libcurl on the first call; a library that cannot start is fatal.
void ensure_curl_started();

}  // namespace shared_signin
