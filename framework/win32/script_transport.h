// The page API's message channel over WebView2's (chrome.webview.postMessage and
// WebMessageReceived), and the guard that keeps a page script to the top-level document.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "framework/engine.h"

namespace framework::win32 {

// Registered before the page API: gives it, in the top-level document only, the
// channel `channel_name` it posts calls to (window.webkit.messageHandlers.NAME, whose
// postMessage gives a promise of the answer). Calls go out as the web message
// {"id": N, "call": message}; answers come back as {"id": N, "reply": text} and events
// as {"event": name, "payload": JSON text}, handed to the page API as data.
std::string page_transport_script(std::string_view channel_name);

// `script` run only in the top-level document: WebView2 runs document-created scripts
// in every frame. A block, so the script's `var`s and functions still reach the page.
std::string top_frame_only(std::string_view script);

// A web message {"id", "call"} decoded into a call record; nothing when it is no call
// of the page transport's form. `id` is the answer's number.
struct TransportCall {
  std::uint64_t id = 0;
  CallRecord record{};
};
std::optional<TransportCall> read_transport_call(std::string_view message_json);

// The web message that answers call `id`: {"id": id, "reply": reply_text(answer)}.
std::string transport_reply(std::uint64_t id, const Reply& answer);
// The web message that hands `event` with its payload (JSON text) to the page.
std::string transport_event(std::string_view event, std::string_view payload_json);

// Strict base64 (the page's btoa); nothing for anything else.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Whether two addresses share scheme, host and port.
bool same_origin(std::string_view a, std::string_view b);

}  // namespace framework::win32
