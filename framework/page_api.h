// The page API script, embedded at build time from framework/page-api/, and the
// body in which it posts large calls to the local scheme.
#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

// The script as built, with its placeholders still in it.
std::string_view page_api_script();

// Placeholders that the web view fills in: the message handler's name, the web
// view's channel key, the local origin that takes large calls, and the pages that
// may hold the key (`PageApiReach::pages`).
// The script message channel the page API posts its calls to.
inline constexpr std::string_view page_api_channel_name = "__shell_ipc";
inline constexpr std::string_view page_api_channel_name_placeholder = "__SHELL_CHANNEL_NAME__";
inline constexpr std::string_view page_api_channel_key_placeholder = "__SHELL_CHANNEL_KEY__";

// A fresh channel key: 16 bytes of the system's random source as hex. Without random
// bytes no page could be told from another, so the program ends.
std::string random_channel_key();
inline constexpr std::string_view page_api_local_origin_placeholder = "__SHELL_LOCAL_ORIGIN__";
inline constexpr std::string_view page_api_pages_placeholder = "__SHELL_PAGES__";

// Which documents get the page API. WebKit's user-script allow list cannot say "a subdomain,
// not the domain itself" or name a port, so it only keeps the script from pages far off; the
// script then installs itself only where `pages`, the same patterns as the admission compiled
// them, admits the document's address.
struct PageApiReach {
  std::vector<std::string> allow_list;  // WebKit patterns: "https://*.example.org/*"
  // A JavaScript literal: {"local": bool, "remote": [{"host", "sub", "port", "path", "query",
  // "fragment"}]}, the port as the page's location writes it ("" for the default), each
  // component pattern as its literal runs between stars.
  std::string pages;
};

// The reach of the remote page patterns ("https://app.example.org", "https://*.example.org")
// and, with `local_pages`, of the app's own pages; an error text for a pattern that does not
// compile.
std::expected<PageApiReach, std::string> page_api_reach(std::span<const std::string> remote_pages,
                                                        bool local_pages);

// `script` with every placeholder replaced. The values are ours (an identifier,
// hex digits, the local origin and a JSON text we wrote), so they need no quoting.
std::string fill_page_api_script(std::string_view script, std::string_view channel_name,
                                 std::string_view channel_key, std::string_view pages);

// The texts with which the page API refuses a call it cannot send, and the native side one that
// reached it anyway: a lone surrogate cannot be read as text, and what JSON cannot write (a
// cycle, say) has no meaning for a command.
inline constexpr std::string_view call_unreadable_text =
    "the call cannot be read as text: it holds a lone UTF-16 surrogate";
inline constexpr std::string_view call_unsendable_prefix = "the call's arguments cannot be sent: ";

// A call the page API sent over the message channel as one JSON text {"key", "cmd", "args"}.
struct TextCall {
  std::string command;  // empty when the text names none
  std::optional<std::string> key{};
  nlohmann::json args = nlohmann::json::object();
  std::optional<std::string> unreadable{};  // why the arguments cannot be taken
};

// The call in `text`, read fast when it has the page API's own form; nothing when the text is no
// JSON object. Arguments that do not read back name the reason instead of running with less.
std::optional<TextCall> read_text_call(std::string_view text);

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
