#include "framework/gtk/call_route.h"

#include <libsoup/soup.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <expected>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/dispatcher.h"
#include "framework/local_scheme.h"
#include "framework/page_api.h"

namespace framework::gtk {
namespace {

// Any page may read the answer: what a call can do rests on the channel key.
void finish(WebKitURISchemeRequest* request, int status, std::string body,
            std::initializer_list<std::pair<const char*, const char*>> extra = {}) {
  const auto size = static_cast<gint64>(body.size());
  auto owned = std::make_unique<std::string>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer text) { std::unique_ptr<std::string>(static_cast<std::string*>(text)); },
      owned.get());
  static_cast<void>(owned.release());
  auto stream = GRef<GInputStream>::take(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response =
      GRef<WebKitURISchemeResponse>::take(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  for (const auto& [name, value] : extra) soup_message_headers_append(headers, name, value);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_error(WebKitURISchemeRequest* request, int status, std::string text) {
  finish(request, status, reply_envelope_text(Reply(std::unexpect, std::move(text))));
}

// A call with its header line in a request header is not a CORS "simple" request: an engine
// that asks first is told yes once for a long while.
void finish_preflight(WebKitURISchemeRequest* request) {
  finish(request, 204, "",
         {{"Access-Control-Allow-Methods", "POST"},
          {"Access-Control-Allow-Headers", posted_call_header_field},
          {"Access-Control-Max-Age", "86400"}});
}

// A request that is answered later, perhaps from another thread: it is finished on the GTK
// thread. Off that thread (the loop has gone) letting go is unsafe, so it stays.
struct PendingRequest {
  std::shared_ptr<MainThread> main;
  GRef<WebKitURISchemeRequest> request;
  PendingRequest(std::shared_ptr<MainThread> m, WebKitURISchemeRequest* r)
      : main(std::move(m)), request(GRef<WebKitURISchemeRequest>::share(r)) {}
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  ~PendingRequest() {
    if (!main->is_current()) static_cast<void>(request.release());
  }
};

ReplySink request_sink(std::shared_ptr<PendingRequest> pending) {
  return [pending = std::move(pending)](Reply answer) mutable {
    auto main = pending->main;
    auto deliver = [pending = std::move(pending), text = reply_envelope_text(answer)]() mutable {
      finish(pending->request.get(), 200, std::move(text));
    };
    if (main->is_current()) {
      deliver();
    } else {
      main->post(std::move(deliver));
    }
  };
}

// The body of a posted call, read without blocking the loop: WebKit hands it over as a stream
// (in memory, and pollable, on this engine). The header line comes first and tells how long
// the strings after it are at least, so that they are read straight into the memory the
// command gets.
struct BodyRead {
  std::shared_ptr<PendingRequest> pending;
  std::weak_ptr<GtkEngineWindow> window;
  // The sender's page: a navigation may commit while the body is read.
  std::shared_ptr<const CommittedPage> page;
  GRef<GInputStream> stream;
  std::optional<PostedCallHeader> header;
  std::string data;  // the header line so far, then the strings
  std::size_t filled = 0;
};

// Large calls come in series (an update is many 2 MiB chunks), each leaving a few such buffers
// behind. By default the allocator maps buffers of this size afresh and hands freed ones back
// to the kernel at once, so every call paid for faulting its memory in and tearing it down
// again; kept in the heap, they are reused warm. Set once, when the first large call arrives.
void keep_large_buffers() {
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr int kMapAbove = 32 << 20;   // larger than any buffer of a 2 MiB call
    constexpr int kTrimAbove = 16 << 20;  // a call leaves about 8 MiB free; more goes back
    mallopt(M_MMAP_THRESHOLD, kMapAbove);
    mallopt(M_TRIM_THRESHOLD, kTrimAbove);
  });
}

// Shown with G_MESSAGES_DEBUG=ombel-page-calls (or "all").
constexpr char kLogDomain[] = "ombel-page-calls";

void run_posted_call(std::unique_ptr<BodyRead> read) {
  WebKitURISchemeRequest* request = read->pending->request.get();
  if (!read->header) {
    finish_error(request, 400, "malformed call: no header line");
    return;
  }
  read->data.resize(read->filled);
  const std::size_t size = read->data.size();
  auto call = take_posted_strings(std::move(*read->header), std::move(read->data));
  if (!call) {
    finish_error(request, 400, call.error());
    return;
  }
  if (!g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, kLogDomain)) {
    g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "page call %s came by the local scheme (%zu bytes)",
          call->command.c_str(), size);
  }
  ReplySink sink = request_sink(read->pending);
  auto window = read->window.lock();
  auto events = window && window->gtk_window() ? window->events() : nullptr;
  if (!events) {
    sink(Reply(std::unexpect, not_allowed_text(call->command)));
    return;
  }
  events->call_arrived(
      CallRecord{
          .command = std::move(call->command),
          .key = std::move(call->key),
          .body = std::move(call->args),
          .page = std::move(read->page),
      },
      std::move(sink));
}

// The strings follow: memory for them is taken at once, `already` (what came with the header,
// perhaps inside `read.data`) at its start.
void expect_strings(BodyRead& read, PostedCallHeader header, std::string_view already) {
  std::string strings;
  // The lengths are the sender's word: memory is taken for them only up to a bound, and grows
  // with what really arrives. One byte to spare, for the read that finds the end.
  constexpr std::size_t kTrustedLength = 64 << 20;
  strings.resize(std::max(std::min(header.units, kTrustedLength), already.size()) + 1);
  std::memcpy(strings.data(), already.data(), already.size());
  read.header = std::move(header);
  read.data = std::move(strings);
  read.filled = already.size();
}

// Once the header line is in: parses it and keeps what came after it as the strings' start.
std::expected<void, std::string> take_header(BodyRead& read, std::size_t new_bytes) {
  // Only what just came in is searched, however long the line grows.
  const std::size_t from = read.filled - new_bytes;
  const auto line_end = std::string_view(read.data).substr(0, read.filled).find('\n', from);
  if (line_end == std::string_view::npos) return {};
  auto header = read_posted_header(std::string_view(read.data).substr(0, line_end));
  if (!header) return std::unexpected(header.error());
  expect_strings(read, std::move(*header),
                 std::string_view(read.data).substr(line_end + 1, read.filled - line_end - 1));
  return {};
}

// Takes the outcome of one read; false once the call has been run or refused.
bool take_read(std::unique_ptr<BodyRead>& read, gssize n, GError* error) {
  if (n < 0) {
    std::string text = std::string("the call cannot be read: ") + (error ? error->message : "");
    if (error) g_error_free(error);
    finish_error(read->pending->request.get(), 400, std::move(text));
    return false;
  }
  if (n == 0) {
    run_posted_call(std::move(read));
    return false;
  }
  read->filled += static_cast<std::size_t>(n);
  if (!read->header) {
    if (auto taken = take_header(*read, static_cast<std::size_t>(n)); !taken) {
      finish_error(read->pending->request.get(), 400, taken.error());
      return false;
    }
  }
  return true;
}

void read_more(std::unique_ptr<BodyRead> read);

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GError* error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  if (take_read(read, n, error)) read_more(std::move(read));
}

void make_room(BodyRead& read) {
  // The header line is short; the strings may be longer than their UTF-16 length in bytes.
  constexpr std::size_t kHeaderStep = 16 << 10;
  if (read.filled == read.data.size()) {
    read.data.resize(read.header || read.data.size() >= kHeaderStep ? read.data.size() * 2
                                                                    : kHeaderStep);
  }
}

void read_more(std::unique_ptr<BodyRead> read) {
  // What is in memory already is taken at once: each asynchronous read costs a turn of the
  // loop, and the answer waits for them all.
  GInputStream* stream = read->stream.get();
  if (G_IS_POLLABLE_INPUT_STREAM(stream) &&
      g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream))) {
    for (;;) {
      make_room(*read);
      GError* error = nullptr;
      const gssize n = g_pollable_input_stream_read_nonblocking(
          G_POLLABLE_INPUT_STREAM(stream), read->data.data() + read->filled,
          read->data.size() - read->filled, nullptr, &error);
      if (n < 0 && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
        g_error_free(error);
        break;
      }
      if (!take_read(read, n, error)) return;
    }
  }
  make_room(*read);
  BodyRead* raw = read.get();
  g_input_stream_read_async(raw->stream.get(), raw->data.data() + raw->filled,
                            raw->data.size() - raw->filled, G_PRIORITY_DEFAULT, nullptr,
                            &on_body_read, read.release());
}

}  // namespace

bool serve_reserved_path(GtkEngine& engine, WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path_text = webkit_uri_scheme_request_get_path(request);
  if (!uri || !path_text || !is_local_url(uri)) return false;
  const std::string_view path = path_text;
  if (!path.starts_with(reserved_path_prefix)) return false;
  const char* method_text = webkit_uri_scheme_request_get_http_method(request);
  const std::string_view method = method_text ? method_text : "";

  if (path == page_call_probe_path) {
    if (method != "GET") {
      finish_error(request, 405, "method not allowed");
    } else {
      finish(request, 204, "");
    }
    return true;
  }
  if (path != page_call_path) {
    finish_error(request, 404, "not found");
    return true;
  }
  if (method == "OPTIONS") {
    finish_preflight(request);
    return true;
  }
  if (method != "POST") {
    finish_error(request, 405, "method not allowed");
    return true;
  }
  keep_large_buffers();
  auto read = std::make_unique<BodyRead>();
  read->pending = std::make_shared<PendingRequest>(engine.main_thread(), request);
  auto window = engine.window_for_view(webkit_uri_scheme_request_get_web_view(request));
  if (auto events = window ? window->events() : nullptr) read->page = events->committed_page();
  read->window = window;
  SoupMessageHeaders* fields = webkit_uri_scheme_request_get_http_headers(request);
  if (const char* field =
          fields ? soup_message_headers_get_one(fields, posted_call_header_field) : nullptr) {
    auto header = read_posted_header_field(field);
    if (!header) {
      finish_error(request, 400, header.error());
      return true;
    }
    expect_strings(*read, std::move(*header), {});
  }
  read->stream = GRef<GInputStream>::take(webkit_uri_scheme_request_get_http_body(request));
  if (!read->stream) {
    run_posted_call(std::move(read));
    return true;
  }
  read_more(std::move(read));
  return true;
}

}  // namespace framework::gtk
