#include "shared-signin/src/net/curl_global.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>

namespace shared_signin {

void ensure_curl_started() {
  // Never cleaned up: its global state lives as long as the process.
  static const bool started = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::fputs("the HTTP client cannot start (curl_global_init failed)\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)started;
}

}  // namespace shared_signin
