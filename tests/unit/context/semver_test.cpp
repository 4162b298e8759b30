#include "framework/semver.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using framework::parse_semver;
using framework::SemVer;

TEST(SemVer, ParsesValidVersions) {
  struct Case {
    std::string_view text;
    SemVer expected;
  };
  const Case cases[] = {
      {"1.0.0", {1, 0, 0, {}, {}}},
      {"0.0.0", {0, 0, 0, {}, {}}},
      {"10.20.30", {10, 20, 30, {}, {}}},
      {"1.0.0-alpha", {1, 0, 0, {"alpha"}, {}}},
      {"1.0.0-alpha.1", {1, 0, 0, {"alpha", "1"}, {}}},
      {"1.0.0-0.3.7", {1, 0, 0, {"0", "3", "7"}, {}}},
      {"1.0.0-x.7.z.92", {1, 0, 0, {"x", "7", "z", "92"}, {}}},
      {"1.0.0-alpha-beta--1", {1, 0, 0, {"alpha-beta--1"}, {}}},
      {"1.0.0-0a", {1, 0, 0, {"0a"}, {}}},
      {"1.0.0+20130313144700", {1, 0, 0, {}, {"20130313144700"}}},
      {"1.0.0+001.exp-sha", {1, 0, 0, {}, {"001", "exp-sha"}}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}}},
      {"1.0.0-rc.1+build-1", {1, 0, 0, {"rc", "1"}, {"build-1"}}},
      {"18446744073709551615.0.1", {std::numeric_limits<std::uint64_t>::max(), 0, 1, {}, {}}},
  };
  for (const Case& c : cases) {
    auto version = parse_semver(c.text);
    ASSERT_TRUE(version) << c.text << ": " << version.error().message;
    EXPECT_EQ(*version, c.expected) << c.text;
    EXPECT_EQ(version->to_string(), c.text);
  }
}

TEST(SemVer, RefusesInvalidVersions) {
  for (std::string_view text : {
           "",
           "1",
           "1.0",
           "1.0.0.0",
           "v1.0.0",
           " 1.0.0",
           "1.0.0 ",
           "01.0.0",
           "1.00.0",
           "1.0.00",
           "1..0",
           "1.0.",
           ".1.0",
           "1.0.x",
           "-1.0.0",
           "1.0.0-",
           "1.0.0+",
           "1.0.0-01",
           "1.0.0-alpha..1",
           "1.0.0-alpha.",
           "1.0.0+build..1",
           "1.0.0-al_pha",
           "1.0.0+b!",
           "1.0.0-é",
           "18446744073709551616.0.0",
           "1.0.0+a+b",
       }) {
    EXPECT_FALSE(parse_semver(text)) << "\"" << text << "\"";
  }
}

}  // namespace
