// On Windows libcurl is linked in (our own static build over Schannel): the table holds
// its functions directly, and the library is set up on first use as elsewhere.
#include <cstdio>
#include <cstdlib>

#include "shared-signin/src/net/curl_library.h"

namespace shared_signin {

const CurlLibrary* curl_library() {
  static const CurlLibrary lib = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::fputs("the HTTP client cannot start (curl_global_init failed)\n", stderr);
      std::abort();
    }
    return CurlLibrary{curl_easy_init,    curl_easy_cleanup, curl_easy_setopt,
                       curl_easy_getinfo, curl_easy_perform, curl_slist_append,
                       curl_slist_free_all};
  }();
  return &lib;
}

}  // namespace shared_signin
