// libcurl, loaded on the first request rather than when the program starts: most starts make no
// request, and the library with its dozen dependencies (a second TLS stack among them) costs
// every start time and memory.
#pragma once

#include <curl/curl.h>

namespace shared_signin {

struct CurlLibrary {
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLcode (*easy_perform)(CURL*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
  CURLSHcode (*share_cleanup)(CURLSH*);
};

// Loaded and initialised once, for the life of the process; nullptr when the system's libcurl
// cannot be loaded.
const CurlLibrary* curl_library();

}  // namespace shared_signin
