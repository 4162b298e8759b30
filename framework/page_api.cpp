/*
 * Prepares the script through which a page calls the program, and reads the calls that come back.
 * page_api_reach turns page patterns into an allow list and a JSON description, which
 * fill_page_api_script writes into the script beside the channel name and key. Calls are read
 * either from one JSON text by read_text_call, or from a header and raw strings by
 * read_posted_header and then take_posted_strings. The readers hand over the key they find without
 * comparing it; that is left to the caller.
 */
#include "framework/page_api.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/acl.h"
#include "framework/local_scheme.h"
#include "platform/files.h"
#include "platform/system.h"
#include "weburl/percent_encode.h"

namespace framework {
namespace {

// The search resumes after the inserted text, so a value that contains `from` is not replaced
// again. `from` must not be empty, or find would match without end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::unexpected<std::string> malformed(std::string_view why) {
  return std::unexpected("malformed call: " + std::string(why));
}

}  // namespace

std::expected<PageApiReach, std::string> page_api_reach(std::span<const std::string> remote_pages,
                                                        bool local_pages) {
  PageApiReach reach;
  nlohmann::json remote = nlohmann::json::array();
  for (const std::string& source : remote_pages) {
    auto pattern = UrlPattern::compile(source);
    if (!pattern) return std::unexpected(pattern.error().message);
    // The glob carries only the host and the subdomain flag; port, path, query and fragment travel
    // in `remote`. Two patterns on one host with different paths thus give one allow-list entry
    // and two `remote` entries.
    const std::string glob =
        "https://" + std::string(pattern->any_subdomain() ? "*." : "") + pattern->host() + "/*";
    if (std::find(reach.allow_list.begin(), reach.allow_list.end(), glob) ==
        reach.allow_list.end()) {
      reach.allow_list.push_back(glob);
    }
    const auto port = pattern->port();
    remote.push_back({
        {"host", pattern->host()},
        {"sub", pattern->any_subdomain()},
        {"port", port ? std::to_string(*port) : std::string()},
        {"path", pattern->path().runs()},
        {"query", pattern->query().runs()},
        {"fragment", pattern->fragment().runs()},
    });
  }
  if (local_pages) reach.allow_list.push_back(std::string(local_origin) + "/*");
  // ASCII only, so the literal reads the same whatever the script's text encoding.
  reach.pages = nlohmann::json{{"local", local_pages}, {"remote", std::move(remote)}}.dump(
      -1, ' ', true);
  return reach;
}

std::string fill_page_api_script(std::string_view script, std::string_view channel_name,
                                 std::string_view channel_key, std::string_view pages) {
  std::string filled(script);
  replace_all(filled, page_api_channel_name_placeholder, channel_name);
  replace_all(filled, page_api_channel_key_placeholder, channel_key);
  replace_all(filled, page_api_local_origin_placeholder, local_origin);
  // Pages go in last, so text in them that looks like another placeholder stays as written.
  replace_all(filled, page_api_pages_placeholder, pages);
  return filled;
}

namespace {

// The header {"key":"…","cmd":"…","args": exactly as the page API's JSON.stringify writes it,
// with no escape in either text: then only the arguments need the JSON reader. Nothing when the
// text has any other form.
std::optional<TextCall> page_api_text(std::string_view text) {
  auto take = [&](std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
  };
  // Leaves the closing quote in place, because the prefix of the next `take` starts with it. After
  // a backslash the first quote might not be the closing one, and a raw control character is not
  // valid JSON, so both cases go to the full reader.
  auto plain_text = [&]() -> std::optional<std::string_view> {
    const auto end = text.find('"');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view value = text.substr(0, end);
    for (char c : value) {
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
    text.remove_prefix(end);
    return value;
  };
  if (!take(R"({"key":")")) return std::nullopt;
  const auto key = plain_text();
  if (!key || !take(R"(","cmd":")")) return std::nullopt;
  const auto cmd = plain_text();
  if (!cmd || !take(R"(","args":)") || !text.ends_with('}')) return std::nullopt;
  text.remove_suffix(1);
  TextCall call{.command = std::string(*cmd), .key = std::string(*key)};
  // Most calls have no arguments: the body is already the empty object.
  if (text == "{}") return call;
  auto args = nlohmann::json::parse(text, nullptr, false);
  // JSON.stringify writes valid JSON but for the escape of a lone surrogate, which the reader
  // refuses.
  if (args.is_discarded()) {
    // The command and key are kept beside the error text, so read_text_call returns this call and
    // does not try the full reader.
    call.unreadable = std::string(call_unreadable_text);
  } else {
    call.args = std::move(args);
  }
  return call;
}

}  // namespace

std::optional<TextCall> read_text_call(std::string_view text) {
  if (auto call = page_api_text(text)) return call;
  // Bad JSON gives a discarded value instead of an exception, and that is no object either, so one
  // test covers both. Here members may come in any order, and a `cmd` or `key` that is absent or
  // not a string leaves its field at the default.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  TextCall call;
  if (auto cmd = parsed.find("cmd"); cmd != parsed.end() && cmd->is_string()) {
    call.command = std::move(cmd->get_ref<std::string&>());
  }
  if (auto key = parsed.find("key"); key != parsed.end() && key->is_string()) {
    call.key = std::move(key->get_ref<std::string&>());
  }
  if (auto args = parsed.find("args"); args != parsed.end()) call.args = std::move(*args);
  return call;
}

// Turns a length in UTF-16 units, as JavaScript counts, into UTF-8 bytes: for "é€" two units give
// 2 + 3 = 5 bytes. Nothing comes back when the text ends too early, a bad sequence is met, or the
// count stops inside a surrogate pair.
std::optional<std::size_t> utf8_prefix_bytes(std::string_view text, std::size_t units) {
  std::size_t at = 0;
  while (units > 0) {
    // Update chunks are base64: eight ASCII bytes at a time are eight units.
    if (units >= 8 && text.size() - at >= 8) {
      // memcpy reads at any alignment, and byte order does not matter because the mask tests the
      // top bit of each byte alike.
      std::uint64_t word;
      std::memcpy(&word, text.data() + at, sizeof word);
      if ((word & 0x8080808080808080) == 0) {
        at += 8;
        units -= 8;
        continue;
      }
    }
    if (at >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
    } else if (lead >= 0xe0) {
      length = 3;
    } else if (lead >= 0xc2) {
      length = 2;
    } else if (lead >= 0x80) {
      return std::nullopt;  // a continuation byte or an invalid lead
    }
    // Leads above 0xf4 were given length 3 by the 0xe0 test and are refused here. `at` is below
    // the size, so the subtraction cannot wrap.
    if (lead > 0xf4 || text.size() - at < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80) return std::nullopt;
    }
    // A four-byte character is a surrogate pair: two units.
    const std::size_t taken = length == 4 ? 2 : 1;
    if (taken > units) return std::nullopt;
    at += length;
    units -= taken;
  }
  return at;
}

std::expected<PostedCallHeader, std::string> read_posted_header(std::string_view line) {
  auto header = nlohmann::json::parse(line, nullptr, false);
  if (header.is_discarded() || !header.is_object()) return malformed("the header is not an object");
  const auto key = header.find("key");
  const auto cmd = header.find("cmd");
  const auto args = header.find("args");
  const auto strings = header.find("strings");
  if (key == header.end() || !key->is_string() || cmd == header.end() || !cmd->is_string() ||
      args == header.end() || !args->is_object() || strings == header.end() ||
      !strings->is_array()) {
    return malformed("the header lacks a member");
  }
  PostedCallHeader read{.call = {.key = key->get<std::string>(),
                                 .command = cmd->get<std::string>(),
                                 .args = std::move(*args)}};
  for (const auto& entry : *strings) {
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() ||
        !entry[1].is_number_unsigned()) {
      return malformed("a string entry is not [name, length]");
    }
    auto name = entry[0].get<std::string>();
    // Looks in the moved arguments, since the header's own `args` is spent: a string may not
    // replace an argument given there.
    if (read.call.args.contains(name)) return malformed("a member comes twice");
    const auto units = entry[1].get<std::size_t>();
    read.units += units;
    read.strings.emplace_back(std::move(name), units);
  }
  return read;
}

std::expected<PostedCallHeader, std::string> read_posted_header_field(std::string_view value) {
  return read_posted_header(weburl::percent_decode(value));
}

// The strings arrive joined without separators and are cut by length: for [["a",2],["b",3]] the
// text "hixyz" gives a = "hi" and b = "xyz". The last one takes all that is left, whatever its
// stated length.
std::expected<PostedCall, std::string> take_posted_strings(PostedCallHeader header,
                                                           std::string strings) {
  PostedCall call = std::move(header.call);
  if (header.strings.empty()) {
    if (!strings.empty()) return malformed("text after the header without strings");
    return call;
  }
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < header.strings.size(); ++i) {
    const auto& [name, units] = header.strings[i];
    const auto bytes = utf8_prefix_bytes(std::string_view(strings).substr(at), units);
    if (!bytes) return malformed("a string is shorter than its length");
    call.args[name] = strings.substr(at, *bytes);
    at += *bytes;
  }
  // The last string is the rest, and needs no walk: mostly it is the only one, and keeps the
  // memory it arrived in.
  strings.erase(0, at);
  call.args[header.strings.back().first] = std::move(strings);
  return call;
}

std::expected<PostedCall, std::string> read_posted_call(std::string_view body) {
  // JSON escapes newlines inside its strings, so a header on one line ends at the first raw
  // newline; the strings after it may hold more.
  const auto line_end = body.find('\n');
  if (line_end == std::string_view::npos) return malformed("no header line");
  auto header = read_posted_header(body.substr(0, line_end));
  if (!header) return std::unexpected(header.error());
  return take_posted_strings(std::move(*header), std::string(body.substr(line_end + 1)));
}

// Sixteen random bytes become 32 hex digits, high half first: 0xa7 gives "a7". Hex needs no JSON
// escape, so a call that carries the key can take the quick path in page_api_text. Without random
// bytes the process ends and no key is returned.
std::string random_channel_key() {
  unsigned char bytes[16];
  if (!platform::random_bytes(bytes)) {
    platform::write_standard_error("no random bytes for the page channel key\n");
    std::abort();
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

}  // namespace framework
