#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "src/main/downloads/update_commands.h"

namespace {

using namespace ombel::downloads;

class UpdatePercent
    : public ::testing::TestWithParam<std::tuple<std::uint64_t, std::uint64_t, std::int32_t>> {};

TEST_P(UpdatePercent, RoundsHalvesUpAndCapsAt100) {
  const auto [received, total, percent] = GetParam();
  EXPECT_EQ(update_percent(received, total), percent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatePercent,
    ::testing::Values(std::tuple{29, 200, 14},  // the product lies just below 14.5
                      std::tuple{1, 200, 1},    // exactly 0.5
                      std::tuple{199, 200, 100}, std::tuple{300, 200, 100}, std::tuple{0, 200, 0},
                      std::tuple{300, 1200, 25}, std::tuple{5, 0, -1}, std::tuple{0, 0, -1},
                      std::tuple{UINT64_MAX, 1, 100}));

TEST(UpdateProgressPayload, KeepsItsDeclaredKeyOrder) {
  EXPECT_EQ(update_progress_json({.received = 300, .total = 1200, .percent = 25}),
            R"({"received":300,"total":1200,"percent":25})");
  EXPECT_EQ(update_progress_json({.received = 18446744073709551615u, .total = 0, .percent = -1}),
            R"({"received":18446744073709551615,"total":0,"percent":-1})");
}

TEST(UpdateProgressPayload, IsEmittedUnderTheEventName) {
  std::vector<std::pair<std::string, std::string>> seen;
  const EmitEvent emit = [&](std::string_view event,
                             std::string_view json) -> std::expected<void, std::string> {
    seen.emplace_back(event, json);
    return std::unexpected(std::string("no listeners"));
  };
  const auto result = emit_update_progress(emit, {.received = 1, .total = 2, .percent = 50});
  EXPECT_EQ(result, std::unexpected(std::string("no listeners")));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "ombel://update-progress");
  EXPECT_EQ(seen[0].second, R"({"received":1,"total":2,"percent":50})");
}

}  // namespace
