// Any bytes as a URL, alone and against a base: no crash, and a parsed URL's href parses again
// to the same href with the same components.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "weburl/url.h"

namespace {

std::string components(const weburl::Url& url) {
  return url.origin() + "|" + url.protocol() + "|" + url.username() + "|" + url.password() + "|" +
         url.host() + "|" + url.hostname() + "|" + url.port() + "|" + url.pathname() + "|" +
         url.search() + "|" + url.hash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const weburl::Url special = *weburl::parse("https://user:pw@app.ombel.ir:8080/a/b?q#f");
  static const weburl::Url opaque = *weburl::parse("sc://h/x/y");
  for (const weburl::Url* base : {static_cast<const weburl::Url*>(nullptr), &special, &opaque}) {
    const auto url = weburl::parse(input, base);
    if (!url) continue;
    const std::string first = components(*url);
    const auto again = weburl::parse(url->href());
    fuzz_check(again.has_value(), "href parses again", url->href());
    fuzz_check(again->href() == url->href(), "href is stable", url->href() + "\n" + again->href());
    fuzz_check(components(*again) == first, "components are stable",
               first + "\n" + components(*again));
  }
  return 0;
}
