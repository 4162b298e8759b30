// The page channel: call messages decoded from the page, and the sink that carries their
// answers back to it.
#include <cstring>
#include <memory>

#include "framework/dispatcher.h"
#include "framework/gtk/backend.h"
#include "framework/page_api.h"

namespace framework::gtk {

namespace {

// A JSC property as text; nothing when absent or not a string.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
  auto value = GRef<JSCValue>::take(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  char* text = jsc_value_to_string(value.get());
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// UTF-16 code units of a UTF-8 text: the length JavaScript gives the same string.
std::size_t utf16_length(std::string_view text) {
  // Eight bytes at a time, since the texts that come here are megabytes long: every byte but a
  // continuation byte (10xxxxxx) starts a code point, and a four-byte one (11110xxx) needs two
  // units.
  constexpr std::uint64_t kTopBits = 0x8080808080808080;
  std::size_t units = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, sizeof w);
    const std::uint64_t continuation = w & ~(w << 1) & kTopBits;
    const std::uint64_t four_byte_lead = w & (w << 1) & (w << 2) & (w << 3) & kTopBits;
    // Each byte of the shifted masks holds 0 or 1; the multiplication adds them up in the top
    // byte (popcount is a library call without the instruction enabled).
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    units += 8 - (((continuation >> 7) * kOnes) >> 56) + (((four_byte_lead >> 7) * kOnes) >> 56);
  }
  for (; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    units += static_cast<std::size_t>((b & 0xc0) != 0x80) + static_cast<std::size_t>(b >= 0xf0);
  }
  return units;
}

// The whole text of a string value, or none when the engine's UTF-8 conversion would cut it
// short (it stops at a lone surrogate, which JSON writes as an escape instead).
std::optional<std::string> whole_string(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", size);
  g_bytes_unref(bytes);
  auto length = GRef<JSCValue>::take(jsc_value_object_get_property(value, "length"));
  if (!length || !jsc_value_is_number(length.get()) ||
      jsc_value_to_double(length.get()) != static_cast<double>(utf16_length(text))) {
    return std::nullopt;
  }
  return text;
}

// A call's arguments as JSON.stringify would give them, for the plain object a page passes.
// Written out as JSON and parsed back, a large string member (a 2 MiB update chunk) costs far
// more than the transport that brought it, so string members are taken as they are and only
// the other members go through JSON. Anything else, or any doubt, gives none and the caller
// takes the whole value through JSON.
// True for an object made by an object literal (boxed strings, dates and the like are not).
bool is_plain_object(JSCValue* value) {
  if (!jsc_value_is_object(value) || jsc_value_is_array(value) || jsc_value_is_function(value)) {
    return false;
  }
  // Compiled once per context and kept with it.
  JSCContext* context = jsc_value_get_context(value);
  static constexpr char kKey[] = "framework-plain-object-check";
  auto* check = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(context), kKey));
  if (!check) {
    check = jsc_context_evaluate(
        context, "(function (o) { return Object.getPrototypeOf(o) === Object.prototype; })", -1);
    if (!check || !jsc_value_is_function(check)) {
      if (check) g_object_unref(check);
      return false;
    }
    g_object_set_data_full(G_OBJECT(context), kKey, check, g_object_unref);
  }
  auto plain =
      GRef<JSCValue>::take(jsc_value_function_call(check, JSC_TYPE_VALUE, value, G_TYPE_NONE));
  return plain && jsc_value_is_boolean(plain.get()) && jsc_value_to_boolean(plain.get());
}

std::optional<nlohmann::json> plain_object_args(JSCValue* args) {
  // Small calls gain nothing here; they stay on the plain JSON road.
  constexpr double kLargeString = 64 * 1024;
  if (!jsc_value_is_object(args) || jsc_value_is_array(args)) return std::nullopt;
  gchar** names = jsc_value_object_enumerate_properties(args);
  bool large = false;
  for (gchar** name = names; !large && name && *name; ++name) {
    auto value = GRef<JSCValue>::take(jsc_value_object_get_property(args, *name));
    if (!value || !jsc_value_is_string(value.get())) continue;
    auto length = GRef<JSCValue>::take(jsc_value_object_get_property(value.get(), "length"));
    large = length && jsc_value_is_number(length.get()) &&
            jsc_value_to_double(length.get()) >= kLargeString;
  }
  if (!large || !is_plain_object(args) || jsc_value_object_has_property(args, "toJSON")) {
    g_strfreev(names);
    return std::nullopt;
  }
  nlohmann::json body = nlohmann::json::object();
  bool whole = true;
  for (gchar** name = names; whole && name && *name; ++name) {
    auto value = GRef<JSCValue>::take(jsc_value_object_get_property(args, *name));
    if (!value || jsc_value_is_undefined(value.get())) continue;  // JSON leaves it out
    if (jsc_value_is_string(value.get())) {
      auto text = whole_string(value.get());
      if (text) body[*name] = std::move(*text);
      whole = text.has_value();
      continue;
    }
    char* text = jsc_value_to_json(value.get(), 0);
    if (!text) {
      whole = false;
      break;
    }
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (parsed.is_discarded()) {
      whole = false;
    } else {
      body[*name] = std::move(parsed);
    }
  }
  g_strfreev(names);
  if (!whole) return std::nullopt;
  return body;
}

// What a call's answer must hold on to until it is delivered on the GTK thread.
struct PendingReply {
  std::shared_ptr<MainThread> main;
  WebKitScriptMessageReply* reply;
  GRef<JSCContext> context;
  // A call that came as JSON text is answered as text (reply_text), which the page API parses.
  bool as_text;
  PendingReply(std::shared_ptr<MainThread> m, WebKitScriptMessageReply* r, JSCContext* c, bool text)
      : main(std::move(m)),
        reply(webkit_script_message_reply_ref(r)),
        context(GRef<JSCContext>::share(c)),
        as_text(text) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (main->is_current()) {
      webkit_script_message_reply_unref(reply);
      return;
    }
    // Off the GTK thread (the loop has gone) letting go is unsafe: both stay.
    static_cast<void>(context.release());
  }
  void answer(const std::string& envelope) {
    auto value =
        GRef<JSCValue>::take(as_text ? jsc_value_new_string(context.get(), envelope.c_str())
                                     : jsc_value_new_from_json(context.get(), envelope.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }
};

ReplySink reply_sink(std::shared_ptr<MainThread> main, WebKitScriptMessageReply* reply,
                     JSCContext* context, bool as_text) {
  auto pending = std::make_shared<PendingReply>(main, reply, context, as_text);
  return [main = std::move(main), pending = std::move(pending)](Reply answer) mutable {
    std::string text = pending->as_text ? reply_text(answer) : reply_envelope_text(answer);
    auto deliver = [pending = std::move(pending), text = std::move(text)] {
      pending->answer(text);
    };
    if (main->is_current()) {
      deliver();
    } else {
      main->post(std::move(deliver));
    }
  };
}

// The page API's form for small calls: one JSON text {"key", "cmd", "args"}. The engine carries
// a text far more cheaply than an object tree, and one read takes the whole call out.
CallRecord text_message(JSCValue* message) {
  const std::unique_ptr<char, decltype(&g_free)> raw(jsc_value_to_string(message), g_free);
  if (!raw) return {};
  auto text = read_text_call(raw.get());
  if (!text) return {};
  CallRecord call{.command = std::move(text->command), .key = std::move(text->key)};
  if (text->unreadable) {
    call.body = std::unexpected(std::move(*text->unreadable));
  } else {
    call.body = std::move(text->args);
  }
  return call;
}

// The body, or why it cannot be taken: a call never runs with arguments other than those sent.
std::expected<InvokeBody, std::string> object_body(JSCValue* message) {
  // The message handler turns typed arrays into plain objects, so the page API
  // sends a byte body as base64 text.
  if (auto encoded = string_property(message, "bytes")) {
    gsize size = 0;
    guchar* decoded = g_base64_decode(encoded->c_str(), &size);
    std::vector<std::uint8_t> bytes(decoded, decoded + size);
    g_free(decoded);
    return bytes;
  }
  auto args = GRef<JSCValue>::take(jsc_value_object_get_property(message, "args"));
  if (!args || jsc_value_is_undefined(args.get())) return nlohmann::json::object();
  if (auto plain = plain_object_args(args.get())) return std::move(*plain);
  char* text = jsc_value_to_json(args.get(), 0);
  if (!text) {
    // A cycle, say: JSON cannot write it, and the engine says why.
    JSCContext* context = jsc_value_get_context(args.get());
    JSCException* thrown = jsc_context_get_exception(context);
    std::string why = thrown && jsc_exception_get_message(thrown)
                          ? jsc_exception_get_message(thrown)
                          : "JSON cannot write them";
    jsc_context_clear_exception(context);
    return std::unexpected(std::string(call_unsendable_prefix) + why);
  }
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (parsed.is_discarded()) return std::unexpected(std::string(call_unreadable_text));
  return parsed;
}

// The object form: calls with large texts or bytes, and anything a page posts by hand. Its
// body is read only once the key held.
CallRecord object_message(JSCValue* message) {
  CallRecord call;
  if (!jsc_value_is_object(message)) return call;
  call.command = string_property(message, "cmd").value_or("");
  call.key = string_property(message, "key");
  call.read_body = [message] { return object_body(message); };
  return call;
}

}  // namespace

gboolean GtkEngineWindow::on_message(WebKitUserContentManager*, JSCValue* message,
                                     WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<GtkEngineWindow*>(data)->handle_message(message, reply);
  return TRUE;
}

void GtkEngineWindow::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  const bool as_text = jsc_value_is_string(message);
  ReplySink sink = reply_sink(main_, reply, jsc_value_get_context(message), as_text);
  CallRecord call = as_text ? text_message(message) : object_message(message);
  auto events = this->events();
  if (!events) {
    sink(Reply(std::unexpect, not_allowed_text(call.command)));
    return;
  }
  events->call_arrived(std::move(call), std::move(sink));
}

}  // namespace framework::gtk
