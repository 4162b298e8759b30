// Any stored text through the shared record reader: no crash, and a record it accepts obeys the
// rules and comes back unchanged through its own stored text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "shared-signin/src/shared_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto record = shared_signin::parse_shared_record(input);
  if (!record) return 0;
  fuzz_check(shared_signin::shared_record_valid(*record), "an accepted record is valid");
  const std::string stored = shared_signin::shared_record_to_json(*record);
  const auto again = shared_signin::parse_shared_record(stored);
  fuzz_check(again.has_value(), "its stored text reads back", stored);
  fuzz_check(again->v == record->v && again->user_id == record->user_id &&
                 again->refresh_token == record->refresh_token &&
                 again->updated_at == record->updated_at,
             "the same record reads back", stored);
  return 0;
}
