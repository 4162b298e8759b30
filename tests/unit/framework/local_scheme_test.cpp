/*
 * Checks how page paths become addresses of the local scheme, how such addresses lead back to
 * asset paths, and which MIME type a path gets.
 */
#include "framework/local_scheme.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(LocalScheme, AddressesAndAssetPaths) {
  EXPECT_EQ(local_page_url("index.html"), "ombel-app://localhost/index.html");
  EXPECT_EQ(local_page_url("/index.html"), "ombel-app://localhost/index.html");
  // An empty path or `/` means the index page, and query and fragment are cut off. The host must
  // match as a whole, so `localhostx` has no asset. Everything tried below `/__shell__/` is kept
  // away from the assets, while `/__shell__` without the final slash is an ordinary path.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"ombel-app://localhost/index.html", "/index.html"},
      {"ombel-app://localhost/", "/index.html"},
      {"ombel-app://localhost", "/index.html"},
      {"ombel-app://localhost/a/b.js?x=1#y", "/a/b.js"},
      {"ombel-app://localhostx/index.html", std::nullopt},
      {"https://localhost/index.html", std::nullopt},
      {"ombel-app://localhost/__shell__/invoke", std::nullopt},
      {"ombel-app://localhost/__shell__/probe?x", std::nullopt},
      {"ombel-app://localhost/__shell__/other.html", std::nullopt},
      {"ombel-app://localhost/__shell__", "/__shell__"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(local_asset_path(url), path) << url;
  EXPECT_TRUE(is_local_url("ombel-app://localhost/index.html"));
  EXPECT_FALSE(is_local_url("ombel-app://localhost.evil/"));
}

TEST(LocalScheme, MimeTypes) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html");
  // The extension is compared without regard to case; a path without one gets the general binary
  // type.
  EXPECT_EQ(mime_type_for("/APP.JS"), "text/javascript");
  EXPECT_EQ(mime_type_for("/icon.png"), "image/png");
  EXPECT_EQ(mime_type_for("/blob"), "application/octet-stream");
}

}  // namespace
}  // namespace framework
