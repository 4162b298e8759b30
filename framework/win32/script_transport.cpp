// The page channel on WebView2: the transport script, call messages decoded from the
// page, answers and events sent back as data, and the large-call route on the local scheme.
#include "framework/win32/script_transport.h"

#include <nlohmann/json.hpp>

#include "framework/local_scheme.h"
#include "framework/page_api.h"
#include "framework/win32/win32_window.h"
#include "weburl/url.h"

namespace framework::win32 {

using namespace webview2;
using nlohmann::json;

namespace {

constexpr std::string_view transport_template = R"JS(
(function () {
  'use strict';
  if (window !== window.top) return;
  var webview = window.chrome && window.chrome.webview;
  if (!webview || window.webkit) return;
  // Taken now, before the page's own scripts could swap them.
  var send = webview.postMessage.bind(webview);
  var listen = webview.addEventListener.bind(webview);
  var pending = new Map();
  var next = 0;
  listen('message', function (e) {
    var m = e.data;
    if (!m || typeof m !== 'object') return;
    if (typeof m.id === 'number') {
      var settle = pending.get(m.id);
      if (!settle) return;
      pending.delete(m.id);
      settle(m.reply);
    } else if (typeof m.event === 'string' && typeof m.payload === 'string') {
      var api = window.__SHELL_INTERNALS__;
      if (api) api.dispatchEvent(m.event, m.payload);
    }
  });
  var channel = Object.freeze({
    postMessage: function (message) {
      var id = ++next;
      return new Promise(function (resolve) {
        pending.set(id, resolve);
        send({ id: id, call: message });
      });
    },
  });
  var handlers = Object.create(null);
  handlers[__CHANNEL_NAME__] = channel;
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze(handlers) }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

std::optional<std::string> string_member(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string page_transport_script(std::string_view channel_name) {
  std::string script(transport_template);
  const std::string name = json(std::string(channel_name)).dump();
  const std::string_view marker = "__CHANNEL_NAME__";
  script.replace(script.find(marker), marker.size(), name);
  return script;
}

std::string top_frame_only(std::string_view script) {
  // The line breaks keep a last line comment of the script from taking the brace.
  std::string out = "if (window === window.top) {\n";
  out += script;
  out += "\n}\n";
  return out;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < text.size() - padding; ++i) {
    const int v = value(text[i]);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  } else if (count == 2) {
    out.push_back(static_cast<std::uint8_t>(bits >> 4));
  } else if (count != 0) {
    return std::nullopt;
  }
  return out;
}

bool same_origin(std::string_view a, std::string_view b) {
  const auto x = weburl::parse(a);
  const auto y = weburl::parse(b);
  // Documents without a host of their own (data:, about:blank) match nothing.
  if (!x || !y || !x->has_host() || !y->has_host() || x->hostname().empty()) return false;
  return x->scheme() == y->scheme() && x->hostname() == y->hostname() && x->port() == y->port();
}

std::optional<TransportCall> read_transport_call(std::string_view message_json) {
  json message = json::parse(message_json, nullptr, false);
  if (!message.is_object()) return std::nullopt;
  const auto id = message.find("id");
  const auto call = message.find("call");
  if (id == message.end() || !id->is_number_unsigned() || call == message.end()) return std::nullopt;
  TransportCall out{.id = id->get<std::uint64_t>()};
  if (call->is_string()) {
    // The page API's form for small calls: one JSON text.
    auto text = read_text_call(call->get<std::string>());
    if (!text) return out;  // no call of ours: no key, nothing runs
    out.record.command = std::move(text->command);
    out.record.key = std::move(text->key);
    if (text->unreadable) {
      out.record.body = std::unexpected(std::move(*text->unreadable));
    } else {
      out.record.body = InvokeBody(std::move(text->args));
    }
    return out;
  }
  if (!call->is_object()) return out;
  out.record.command = string_member(*call, "cmd").value_or("");
  out.record.key = string_member(*call, "key");
  // Read only once the key held.
  out.record.read_body = [call = std::move(*call)]() -> std::expected<InvokeBody, std::string> {
    if (call.contains("bytes")) {
      const auto encoded = string_member(call, "bytes");
      auto bytes = encoded ? decode_base64(*encoded) : std::nullopt;
      if (!bytes) return std::unexpected(std::string(call_unsendable_prefix) + "bad base64 bytes");
      return InvokeBody(std::move(*bytes));
    }
    const auto args = call.find("args");
    if (args == call.end() || args->is_null()) return InvokeBody(json::object());
    return InvokeBody(*args);
  };
  return out;
}

std::string transport_reply(std::uint64_t id, const Reply& answer) {
  return json{{"id", id}, {"reply", reply_text(answer)}}.dump(-1, ' ', false,
                                                              json::error_handler_t::replace);
}

std::string transport_event(std::string_view event, std::string_view payload_json) {
  return json{{"event", std::string(event)}, {"payload", std::string(payload_json)}}.dump(
      -1, ' ', false, json::error_handler_t::replace);
}

// ---- the window's side ----------------------------------------------------------------

void Win32Window::message_received(ICoreWebView2WebMessageReceivedEventArgs* args) {
  auto events = setup_.events.lock();
  if (!events) return;
  LPWSTR raw_source = nullptr;
  LPWSTR raw_message = nullptr;
  if (FAILED(args->get_Source(&raw_source))) return;
  const std::string source = take_string(raw_source);
  // Only the committed top-level document speaks on this channel: a message from any other
  // document runs nothing and hears nothing.
  if (!same_origin(source, committed_)) return;
  if (FAILED(args->get_WebMessageAsJson(&raw_message))) return;
  auto call = read_transport_call(take_string(raw_message));
  if (!call) return;
  std::weak_ptr<Win32Window> weak = weak_from_this();
  MainLoop* loop = context_->loop;
  const std::uint64_t document = document_;
  ReplySink sink = [weak, loop, document, id = call->id, owed = owe_answer()](Reply answer) {
    std::string text = transport_reply(id, answer);
    auto deliver = [weak, document, text = std::move(text), owed] {
      if (auto self = weak.lock()) self->post_to_page(text, document);
    };
    if (loop->on_loop_thread()) {
      deliver();
    } else {
      loop->post(std::move(deliver));
    }
  };
  events->call_arrived(std::move(call->record), std::move(sink));
}

std::shared_ptr<void> Win32Window::owe_answer() {
  ++answers_owed_;
  // Settled on the loop when the last holder lets go: after the answer was delivered, or
  // when a call is dropped unanswered.
  std::weak_ptr<Win32Window> weak = weak_from_this();
  MainLoop* loop = context_->loop;
  return std::shared_ptr<void>(nullptr, [weak, loop](void*) {
    auto settle = [weak] {
      if (auto self = weak.lock()) self->answer_settled();
    };
    if (loop->on_loop_thread()) {
      settle();
    } else {
      loop->post(std::move(settle));
    }
  });
}

void Win32Window::answer_settled() {
  if (answers_owed_ > 0) --answers_owed_;
  if (close_waiting_ && answers_owed_ == 0) close_now();
}

void Win32Window::close_now() {
  if (close_waiting_ && hwnd_) ::KillTimer(hwnd_, close_wait_timer);
  close_waiting_ = false;
  if (hwnd_) ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void CALLBACK Win32Window::close_wait_over(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  ::KillTimer(hwnd, id);
  auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && self->close_waiting_) {
    self->close_waiting_ = false;
    ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
  }
}

void Win32Window::post_to_page(const std::string& json_text, std::uint64_t document) {
  // A later document never hears an answer meant for an earlier one.
  if (!webview_ || document != document_) return;
  const auto wide = platform::win32::to_utf16(json_text);
  if (wide) webview_->PostWebMessageAsJson(wide->c_str());
}

void Win32Window::send_event(std::string_view event, std::string_view payload_json) {
  const std::string message = transport_event(event, payload_json);
  when_ready([this, message](ICoreWebView2&) { post_to_page(message, document_); });
}

void Win32Window::serve_call(ICoreWebView2WebResourceRequestedEventArgs* args,
                             ICoreWebView2WebResourceRequest* request, const std::string& method) {
  LPWSTR raw_uri = nullptr;
  request->get_Uri(&raw_uri);
  const std::string uri = take_string(raw_uri);
  const std::string path = uri.substr(local_origin.size());
  constexpr std::string_view cors = "Access-Control-Allow-Origin: *";
  auto answer = [&](int status, const std::string& body, std::string_view extra = {}) {
    std::string headers(cors);
    if (!extra.empty()) headers += "\r\n" + std::string(extra);
    if (auto made = response(status, status == 200 ? "OK" : "No Content", "application/json", body,
                             headers)) {
      args->put_Response(made.get());
    }
  };
  if (path == page_call_probe_path) return answer(204, "");
  if (path != page_call_path) return answer(404, reply_envelope_text(Reply(std::unexpect, "not found")));
  if (method == "OPTIONS") {
    return answer(204, "",
                  "Access-Control-Allow-Methods: POST\r\nAccess-Control-Allow-Headers: " +
                      std::string(posted_call_header_field) + "\r\nAccess-Control-Max-Age: 86400");
  }
  auto fail = [&](std::string text) {
    answer(200, reply_envelope_text(Reply(std::unexpect, std::move(text))));
  };
  if (method != "POST") return fail("not a call");
  auto events = setup_.events.lock();
  if (!events) return fail(std::string(window_closed_text));

  std::string body;
  ComPtr<IStream> content;
  if (SUCCEEDED(request->get_Content(content.put())) && content) {
    char buffer[65536];
    ULONG got = 0;
    while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
  }
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  std::optional<std::string> field;
  if (SUCCEEDED(request->get_Headers(headers.put())) && headers) {
    const auto name = platform::win32::to_utf16(posted_call_header_field).value();
    LPWSTR value = nullptr;
    if (SUCCEEDED(headers->GetHeader(name.c_str(), &value)) && value) field = take_string(value);
  }
  std::expected<PostedCall, std::string> posted = std::unexpected(std::string());
  if (field) {
    auto header = read_posted_header_field(*field);
    posted = header ? take_posted_strings(std::move(*header), std::move(body))
                    : std::expected<PostedCall, std::string>(std::unexpected(header.error()));
  } else {
    posted = read_posted_call(body);
  }
  if (!posted) return fail(std::string(call_unreadable_text));

  // Answered later, perhaps from another thread: the request waits on a deferral.
  ComPtr<ICoreWebView2Deferral> deferral;
  if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return fail("the call cannot wait");
  auto held = ComPtr<ICoreWebView2WebResourceRequestedEventArgs>::retain(args);
  std::weak_ptr<Win32Window> weak = weak_from_this();
  MainLoop* loop = context_->loop;
  ReplySink sink = [weak, loop, held, deferral, owed = owe_answer()](Reply reply) {
    auto deliver = [weak, held, deferral, text = reply_envelope_text(reply), owed] {
      if (auto self = weak.lock()) {
        if (auto made = self->response(200, "OK", "application/json", text,
                                       "Access-Control-Allow-Origin: *")) {
          held->put_Response(made.get());
        }
      }
      deferral->Complete();
    };
    if (loop->on_loop_thread()) {
      deliver();
    } else {
      loop->post(std::move(deliver));
    }
  };
  events->call_arrived(CallRecord{.command = std::move(posted->command),
                                  .key = std::move(posted->key),
                                  .body = InvokeBody(std::move(posted->args)),
                                  .page = events->committed_page()},
                       std::move(sink));
}

}  // namespace framework::win32
