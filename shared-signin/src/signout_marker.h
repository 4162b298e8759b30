// The sign-out marker "signed-out-at": the stamp of the last sign-out everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace shared_signin {

inline constexpr std::string_view kSignoutMarkerName = "signed-out-at";
// A marker holds one number; anything longer is not a marker and reads as none.
inline constexpr std::size_t kSignoutMarkerLimit = 4096;

// Reads a marker text: a signed 64-bit decimal (optional "+" or "-") inside Unicode white space.
std::optional<std::int64_t> parse_signed_out_at(std::string_view text);

// The marker's stamp in the sign-in directory, 0 when it is missing or unreadable, is not a
// regular file of the user's, or holds more than kSignoutMarkerLimit bytes.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// The stamp that follows `previous` at time `now`: the larger of now and previous + 1, held at
// the largest 64-bit value instead of overflowing.
std::int64_t next_signed_out_at(std::int64_t now, std::int64_t previous);

// Replaces the marker with `stamp` and a line feed, never through a link or into anything but
// a regular file of the user's; false when it could not be written.
bool write_signed_out_at(const std::filesystem::path& dir, std::int64_t stamp);

}  // namespace shared_signin
