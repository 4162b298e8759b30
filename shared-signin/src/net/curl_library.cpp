/*
 * Loads the system's libcurl at run time and hands out a table of its functions. The first call
 * does the loading and its outcome is kept, failure included, so later calls do not try again. A
 * library that is absent or lacks a listed symbol gives nullptr, while one that fails its global
 * set-up ends the process.
 */
#include "shared-signin/src/net/curl_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace shared_signin {
namespace {

// The name the system's libcurl has carried since its ABI settled.
constexpr char kSoname[] = "libcurl.so.4";

template <class F>
bool resolve(void* handle, const char* name, F& function) {
  // The cast takes its type from the field passed in; nothing checks it against the symbol's real
  // signature.
  function = reinterpret_cast<F>(dlsym(handle, name));
  return function != nullptr;
}

std::optional<CurlLibrary> load() {
  // Never closed: its global state lives as long as the process.
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::nullopt;
  CurlLibrary lib{};
  CURLcode (*global_init)(long) = nullptr;
  // The chain stops at the first missing symbol and leaves the later fields null, so a partly
  // filled table must not be returned.
  const bool all = resolve(handle, "curl_global_init", global_init) &&
                   resolve(handle, "curl_easy_init", lib.easy_init) &&
                   resolve(handle, "curl_easy_cleanup", lib.easy_cleanup) &&
                   resolve(handle, "curl_easy_setopt", lib.easy_setopt) &&
                   resolve(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
                   resolve(handle, "curl_easy_perform", lib.easy_perform) &&
                   resolve(handle, "curl_slist_append", lib.slist_append) &&
                   resolve(handle, "curl_slist_free_all", lib.slist_free_all) &&
                   resolve(handle, "curl_share_init", lib.share_init) &&
                   resolve(handle, "curl_share_setopt", lib.share_setopt) &&
                   resolve(handle, "curl_share_cleanup", lib.share_cleanup);
  if (!all) return std::nullopt;
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    std::fputs("the HTTP client cannot start (curl_global_init failed)\n", stderr);
    std::abort();
  }
  return lib;
}

}  // namespace

const CurlLibrary* curl_library() {
  // Threads that make the first call together wait here until one of them has finished load().
  static const std::optional<CurlLibrary> lib = load();
  return lib ? &*lib : nullptr;
}

}  // namespace shared_signin
