/*
 * Builds, checks, writes and reads the shared sign-in record. Incoming text passes through
 * read_record_text, which takes an object or an array and checks only structure, types and number
 * ranges; parse_shared_record then applies shared_record_valid, which holds the same id and token
 * rules that shared_record_new checks before it builds a record. shared_record_to_json checks
 * nothing, so it writes an invalid record as readily as a valid one.
 */
#include "shared-signin/src/shared_record.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/system.h"

namespace shared_signin {
namespace {

using nlohmann::json;

bool ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool user_id_ok(std::string_view id) {
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return ascii_alnum(c) || c == '_' || c == '-';
  });
}

bool refresh_token_ok(std::string_view token) {
  return token.size() >= 16 && token.size() <= 4096 && token_chars_ok(token);
}

std::string json_string(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

// A JSON integer in [lo, hi]; floats (1.0, 1e0) are not integers here.
std::optional<std::int64_t> integer_in(const json& value, std::int64_t lo, std::int64_t hi) {
  // The parser stores integers without a minus sign as unsigned, so 1 arrives here and -1 in the
  // branch below. Only hi is tested, which is enough as long as lo is not above 0, as in both
  // calls.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(hi)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) {
    const auto i = value.get<std::int64_t>();
    if (i < lo || i > hi) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();

// Reads the fields from their JSON values; none on a wrong type or range.
std::optional<SharedRecord> record_from(const json& v, const json& user_id, const json& token,
                                        const json* updated_at) {
  // The range is that of the byte field, so a v of 2 is read here and turned down later by
  // shared_record_valid, while 256 fails at once.
  auto version = integer_in(v, 0, 255);
  if (!version || !user_id.is_string() || !token.is_string()) return std::nullopt;
  SharedRecord record{.v = static_cast<std::uint8_t>(*version),
                      .user_id = user_id.get<std::string>(),
                      .refresh_token = token.get<std::string>(),
                      .updated_at = 0};
  if (updated_at) {
    auto stamp = integer_in(*updated_at, kInt64Min, kInt64Max);
    if (!stamp) return std::nullopt;
    record.updated_at = *stamp;
  }
  return record;
}

std::optional<SharedRecord> read_record_text(std::string_view text) {
  // The JSON reader skips a byte-order mark; the stored format allows only white space.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // A member name given twice at the top level makes the text unreadable, so watch the keys as
  // the parser meets them (the parsed value would keep only the last one).
  std::set<std::string> top_keys;
  bool duplicate = false;
  auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    // Depth 1 is the top-level object: {"v":1,"v":1} sets the flag, while a name repeated inside a
    // nested object does not.
    if (event == json::parse_event_t::key && depth == 1 &&
        !top_keys.insert(parsed.get<std::string>()).second) {
      duplicate = true;
    }
    // Returning true keeps every value; the flag is judged after the parse.
    return true;
  };
  json value = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;

  if (value.is_object()) {
    auto v = value.find("v");
    auto user_id = value.find("user_id");
    auto token = value.find("refresh_token");
    auto updated_at = value.find("updated_at");
    if (v == value.end() || user_id == value.end() || token == value.end()) return std::nullopt;
    // A missing updated_at is allowed and leaves 0, but one that is present as null or 1.5 makes
    // the whole text unreadable.
    return record_from(*v, *user_id, *token, updated_at == value.end() ? nullptr : &*updated_at);
  }
  if (value.is_array()) {
    if (value.size() != 3 && value.size() != 4) return std::nullopt;
    // The array form goes by position: v, user id, refresh token, then the optional stamp.
    return record_from(value[0], value[1], value[2], value.size() == 4 ? &value[3] : nullptr);
  }
  return std::nullopt;
}

}  // namespace

std::int64_t now_ms() { return std::max<std::int64_t>(0, platform::unix_time_ms()); }

bool token_chars_ok(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == '=' || c == '_' ||
           c == '~';
  });
}

std::optional<SharedRecord> shared_record_new(std::string_view user_id,
                                              std::string_view refresh_token) {
  if (!user_id_ok(user_id) || !refresh_token_ok(refresh_token)) return std::nullopt;
  return SharedRecord{.v = 1,
                      .user_id = std::string(user_id),
                      .refresh_token = std::string(refresh_token),
                      .updated_at = now_ms()};
}

// updated_at is not judged, so a stamp of 0 or a negative one passes.
bool shared_record_valid(const SharedRecord& record) {
  return record.v == 1 && user_id_ok(record.user_id) && refresh_token_ok(record.refresh_token);
}

std::string shared_record_to_json(const SharedRecord& record) {
  // Joining by hand keeps v first; a json object would sort its members and start with
  // refresh_token. to_string widens the byte v to an int, so 1 comes out as the digit.
  return "{\"v\":" + std::to_string(record.v) + ",\"user_id\":" + json_string(record.user_id) +
         ",\"refresh_token\":" + json_string(record.refresh_token) +
         ",\"updated_at\":" + std::to_string(record.updated_at) + "}";
}

std::optional<SharedRecord> parse_shared_record(std::string_view text) {
  auto record = read_record_text(text);
  if (!record || !shared_record_valid(*record)) return std::nullopt;
  return record;
}

}  // namespace shared_signin
