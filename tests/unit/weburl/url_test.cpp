// Rules the WPT data leaves uncovered.
#include "weburl/url.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlAccessors, SchemeHostAndPortNumber) {
  const auto url = weburl::parse("HTTPS://App.Example:8443/a?b#c");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_TRUE(url->has_host());
  EXPECT_EQ(url->port_number(), 8443);

  const auto default_port = weburl::parse("https://app.example:443/");
  ASSERT_TRUE(default_port.has_value());
  EXPECT_FALSE(default_port->port_number().has_value());

  const auto opaque = weburl::parse("mailto:someone@example.org");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_FALSE(opaque->has_host());
  EXPECT_FALSE(opaque->is_special());
  EXPECT_TRUE(opaque->has_opaque_path());
}

}  // namespace
