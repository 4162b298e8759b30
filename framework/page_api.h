// The page API script, embedded at build time from framework/page-api/, and the
// body in which it posts large calls to the local scheme.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

// The script as built, with its placeholders still in it.
std::string_view page_api_script();

// Placeholders that the web view fills in: the message handler's name, the web
// view's channel key, and the local origin that takes large calls.
inline constexpr std::string_view page_api_channel_name_placeholder = "__SHELL_CHANNEL_NAME__";
inline constexpr std::string_view page_api_channel_key_placeholder = "__SHELL_CHANNEL_KEY__";
inline constexpr std::string_view page_api_local_origin_placeholder = "__SHELL_LOCAL_ORIGIN__";

// `script` with every placeholder replaced. The values are ours (an identifier,
// hex digits and the local origin), so they need no quoting.
std::string fill_page_api_script(std::string_view script, std::string_view channel_name,
                                 std::string_view channel_key);

// A call posted to the local scheme: one JSON line
//   {"key": K, "cmd": C, "args": {the other members}, "strings": [[name, utf16Length], ...]}
// then "\n", then the large string members, concatenated in that order.
struct PostedCall {
  std::string key;
  std::string command;
  nlohmann::json args;  // an object, the large strings back in it
};

// The call in `body`; an error text when it is not of that form.
std::expected<PostedCall, std::string> read_posted_call(std::string_view body);

// The same in two steps, for a body that arrives in pieces: the header line (without its
// "\n"), then the strings after it.
struct PostedCallHeader {
  PostedCall call;                                             // the large strings not yet in args
  std::vector<std::pair<std::string, std::size_t>> strings{};  // name, UTF-16 length
  std::size_t units = 0;  // all the strings' UTF-16 lengths: at least as many bytes follow
};
std::expected<PostedCallHeader, std::string> read_posted_header(std::string_view line);

// A call whose one large string is the whole body carries its header line in this request
// header instead, percent-encoded (a header value is ASCII); no line then comes first.
inline constexpr char posted_call_header_field[] = "X-Shell-Call";
std::expected<PostedCallHeader, std::string> read_posted_header_field(std::string_view value);
std::expected<PostedCall, std::string> take_posted_strings(PostedCallHeader header,
                                                           std::string strings);

// How many bytes of the UTF-8 `text` hold its first `units` UTF-16 code units;
// nothing when the text is shorter, not UTF-8, or the count ends inside a
// character.
std::optional<std::size_t> utf8_prefix_bytes(std::string_view text, std::size_t units);

}  // namespace framework
