// The sign-in record every desktop program of the platform shares through the credential store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shared_signin {

struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;
};

// Milliseconds since the Unix epoch, 0 for any time at or before it.
std::int64_t now_ms();

// True when every byte is a letter, a digit or one of "+-./=_~" (an empty text passes).
bool token_chars_ok(std::string_view text);

// A record for the user id and refresh token stamped with now_ms(), or none when either breaks
// the record's rules.
std::optional<SharedRecord> shared_record_new(std::string_view user_id,
                                              std::string_view refresh_token);

// True when the record holds v = 1 and a user id and refresh token that obey the rules.
bool shared_record_valid(const SharedRecord& record);

// The record's stored text: compact JSON with the members v, user_id, refresh_token, updated_at.
std::string shared_record_to_json(const SharedRecord& record);

// Reads a stored text (object or array form) and checks the record's rules; none when the text
// is unreadable or the record breaks a rule.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

}  // namespace shared_signin
