#include <libsoup/soup.h>
#include <sys/random.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/crash_reload.h"
#include "framework/gtk/backend.h"
#include "framework/gtk/web_error_status.h"
#include "framework/local_scheme.h"
#include "framework/navigation_rules.h"
#include "framework/page_api.h"
#include "weburl/url.h"

namespace framework::gtk {
namespace {

std::string new_channel_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) {
      std::fputs("no random bytes for the page channel key\n", stderr);
      std::abort();
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += hex[b >> 4];
    key += hex[b & 15];
  }
  return key;
}

// Compares in time that does not depend on where the texts differ.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status closed_error() { return std::unexpected(std::string(window_closed_text)); }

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

// The engine writes an address in its own normal form, which may differ from the text the
// program asked for.
bool same_address(const std::string& asked, const std::string& requested) {
  if (asked == requested) return true;
  auto parsed = weburl::parse(asked);
  return parsed && parsed->href() == requested;
}

// True when the server asks for the answer to be saved rather than shown.
bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  char* disposition = nullptr;
  if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
  const bool attachment = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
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

// What a call message carries, whichever of its two forms it came in.
struct CallMessage {
  std::string command;
  std::optional<std::string> key;
  InvokeBody body = nlohmann::json::object();
  std::optional<std::string> unreadable{};  // why the arguments cannot be taken
};

// The page API's form for small calls: one JSON text {"key", "cmd", "args"}. The engine carries
// a text far more cheaply than an object tree, and one read takes the whole call out.
std::optional<CallMessage> text_message(JSCValue* message) {
  const std::unique_ptr<char, decltype(&g_free)> raw(jsc_value_to_string(message), g_free);
  if (!raw) return std::nullopt;
  auto text = read_text_call(raw.get());
  if (!text) return std::nullopt;
  return CallMessage{.command = std::move(text->command),
                     .key = std::move(text->key),
                     .body = std::move(text->args),
                     .unreadable = std::move(text->unreadable)};
}

// The object form: calls with large texts or bytes, and anything a page posts by hand. Its
// body is read only once the call is admitted (object_body).
CallMessage object_message(JSCValue* message) {
  CallMessage call;
  if (!jsc_value_is_object(message)) return call;
  call.command = string_property(message, "cmd").value_or("");
  call.key = string_property(message, "key");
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

}  // namespace

// GtkNativeWebview

void GtkNativeWebview::load_html(std::string_view html) { window_->load_own_html(html); }

void GtkNativeWebview::completed(const NavigationCompleted& event) {
  // A handler may add another (or load a page that completes later); copy first.
  auto handlers = handlers_;
  for (auto& handler : handlers) handler(event);
}

// GtkWebWindow

GtkWebWindow::GtkWebWindow(std::shared_ptr<GtkApp> app, std::shared_ptr<MainThread> main,
                           WindowSettings settings)
    : app_(app),
      main_(std::move(main)),
      settings_(std::move(settings)),
      label_(settings_.label),
      channel_key_(new_channel_key()) {}

GtkWebWindow::~GtkWebWindow() {
  if (window_ && main_->is_current()) {
    if (crash_reload_source_) g_source_remove(crash_reload_source_);
    signals_.clear();
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

template <class F>
auto GtkWebWindow::on_main(F work) const {
  using R = std::invoke_result_t<F&>;
  auto result = main_->call(std::move(work));
  if (!result) return R(std::unexpect, result.error());
  return std::move(*result);
}

Status GtkWebWindow::build(WebKitWebContext* context, const AppServices& services,
                           WebKitWebView* related) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings_.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(std::lround(settings_.inner_size.width)),
                              static_cast<int>(std::lround(settings_.inner_size.height)));
  if (settings_.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(std::lround(settings_.min_inner_size->width));
    geometry.min_height = static_cast<int>(std::lround(settings_.min_inner_size->height));
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window_, settings_.decorations);

  const WindowIcon& icon = settings_.icon ? *settings_.icon : services.default_window_icon;
  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    auto pixbuf = GRef<GdkPixbuf>::take(
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    g_bytes_unref(bytes);
    gtk_window_set_icon(window_, pixbuf.get());
  }

  content_manager_ = GRef<WebKitUserContentManager>::take(webkit_user_content_manager_new());
  // The page API only where the capability admits calls: a document that may
  // call nothing never holds the channel key.
  auto reach = page_api_reach(services.page_api_pages, services.page_api_local_pages);
  if (!reach) return std::unexpected("the page API's pages: " + reach.error());
  std::vector<const char*> allow_list;
  for (const auto& pattern : reach->allow_list) allow_list.push_back(pattern.c_str());
  allow_list.push_back(nullptr);
  std::vector<std::string> scripts = services.page_api_scripts;
  if (scripts.empty()) scripts.emplace_back(page_api_script());
  // An empty allow list would let WebKit inject everywhere.
  if (reach->allow_list.empty()) scripts.clear();
  for (const auto& script : scripts) {
    const std::string filled =
        fill_page_api_script(script, channel_name, channel_key_, reach->pages);
    WebKitUserScript* user_script = webkit_user_script_new(
        filled.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), user_script);
    webkit_user_script_unref(user_script);
  }
  if (!settings_.init_script.empty()) {
    WebKitUserScript* init =
        webkit_user_script_new(settings_.init_script.c_str(),
                               settings_.init_script_frames == ScriptFrames::main_frame_only
                                   ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                   : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), init);
    webkit_user_script_unref(init);
  }
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content_manager_.get(), channel_name, nullptr)) {
    return std::unexpected(std::string("the page channel cannot be registered"));
  }
  const std::string message_signal =
      std::string("script-message-with-reply-received::") + channel_name;
  signals_.emplace_back(content_manager_.get(), message_signal.c_str(),
                        G_CALLBACK(&GtkWebWindow::on_message), this);

  // A related view takes its context from the view it shares a web process with; WebKit
  // refuses both at once.
  view_ = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                             content_manager_.get(), nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                             content_manager_.get(), nullptr));
  if (!view_) return std::unexpected(std::string("the web view cannot be created"));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  native_ = std::make_unique<GtkNativeWebview>(view_, this);

  signals_.emplace_back(view_, "load-changed", G_CALLBACK(&GtkWebWindow::on_load_changed), this);
  signals_.emplace_back(view_, "load-failed", G_CALLBACK(&GtkWebWindow::on_load_failed), this);
  signals_.emplace_back(view_, "load-failed-with-tls-errors",
                        G_CALLBACK(&GtkWebWindow::on_load_failed_tls), this);
  signals_.emplace_back(view_, "decide-policy", G_CALLBACK(&GtkWebWindow::on_decide_policy), this);
  signals_.emplace_back(view_, "web-process-terminated",
                        G_CALLBACK(&GtkWebWindow::on_web_process_terminated), this);
  signals_.emplace_back(window_, "focus-in-event", G_CALLBACK(&GtkWebWindow::on_focus_in), this);
  signals_.emplace_back(window_, "focus-out-event", G_CALLBACK(&GtkWebWindow::on_focus_out), this);
  signals_.emplace_back(window_, "window-state-event", G_CALLBACK(&GtkWebWindow::on_window_state),
                        this);
  signals_.emplace_back(window_, "configure-event", G_CALLBACK(&GtkWebWindow::on_configure), this);
  signals_.emplace_back(window_, "destroy", G_CALLBACK(&GtkWebWindow::on_destroy), this);
  if (settings_.drag_drop) {
    signals_.emplace_back(view_, "drag-drop", G_CALLBACK(&GtkWebWindow::on_drag_drop), this);
    signals_.emplace_back(view_, "drag-data-received",
                          G_CALLBACK(&GtkWebWindow::on_drag_data_received), this);
  }

  load_own_uri(settings_.url.kind == WindowUrl::Kind::local ? local_page_url(settings_.url.value)
                                                            : settings_.url.value);

  if (settings_.maximized) gtk_window_maximize(window_);
  if (settings_.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  if (settings_.focused) {
    gtk_window_present(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  } else {
    gtk_window_set_focus_on_map(window_, FALSE);
  }
  return {};
}

void GtkWebWindow::destroy_now() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void GtkWebWindow::load_own_uri(const std::string& uri) {
  if (!view_) return;
  if (loading_) superseded_ = true;
  own_uri_ = uri;
  own_html_.reset();
  webkit_web_view_load_uri(view_, uri.c_str());
}

void GtkWebWindow::load_own_html(std::string_view html) {
  if (!view_) return;
  if (loading_) superseded_ = true;
  own_uri_.reset();
  own_html_ = std::string(html);
  // No base address: the page is about:blank, which no permission admits.
  webkit_web_view_load_html(view_, own_html_->c_str(), nullptr);
}

WebviewHandle GtkWebWindow::webview() const {
  return std::const_pointer_cast<GtkWebWindow>(shared_from_this());
}

WindowHandle GtkWebWindow::window() const {
  return std::const_pointer_cast<GtkWebWindow>(shared_from_this());
}

Status GtkWebWindow::show() {
  return on_main([&]() -> Status {
    if (!window_) return closed_error();
    gtk_widget_show_all(GTK_WIDGET(window_));
    return {};
  });
}

Status GtkWebWindow::set_focus() {
  return on_main([&]() -> Status {
    if (!window_) return closed_error();
    gtk_window_present(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
  });
}

Status GtkWebWindow::set_fullscreen(bool fullscreen) {
  return on_main([&]() -> Status {
    if (!window_) return closed_error();
    if (fullscreen) {
      gtk_window_fullscreen(window_);
    } else {
      if (fullscreen_) leaving_state_ = true;
      gtk_window_unfullscreen(window_);
    }
    return {};
  });
}

Status GtkWebWindow::maximize() {
  return on_main([&]() -> Status {
    if (!window_) return closed_error();
    gtk_window_maximize(window_);
    return {};
  });
}

Status GtkWebWindow::unmaximize() {
  return on_main([&]() -> Status {
    if (!window_) return closed_error();
    if (gtk_window_is_maximized(window_)) leaving_state_ = true;
    gtk_window_unmaximize(window_);
    return {};
  });
}

Status GtkWebWindow::set_inner_size(double width, double height) {
  return on_main([&]() -> Status {
    if (!window_) return closed_error();
    if (!(width >= 1 && height >= 1 && width < 1e6 && height < 1e6)) {
      return std::unexpected(std::string("the window size must be between 1 and 1000000"));
    }
    // GTK 3 sizes are logical pixels already.
    const int w = static_cast<int>(std::lround(width));
    const int h = static_cast<int>(std::lround(height));
    gtk_window_resize(window_, w, h);
    pending_size_ = std::pair(w, h);
    return {};
  });
}

Status GtkWebWindow::center() {
  return on_main([&]() -> Status {
    if (!window_) return closed_error();
    if (leaving_state_) {
      center_pending_ = true;
      return {};
    }
    return center_now();
  });
}

Status GtkWebWindow::center_now() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::unexpected(std::string("no monitor to centre the window on"));
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int inner_width = 0;
  int inner_height = 0;
  gtk_window_get_size(window_, &inner_width, &inner_height);
  // Centre the whole frame: the decorations are what the frame adds to the
  // content in the normal state.
  std::pair<int, int> extra{0, 0};
  if (normal_frame_extra_) {
    extra = *normal_frame_extra_;
  } else if (native) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(native, &frame);
    extra = {std::max(0, frame.width - inner_width), std::max(0, frame.height - inner_height)};
  }
  // A resize just asked for has not reached the window yet.
  if (pending_size_) std::tie(inner_width, inner_height) = *pending_size_;
  const int width = inner_width + extra.first;
  const int height = inner_height + extra.second;
  gtk_window_move(window_, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  return {};
}

Status GtkWebWindow::close() {
  if (closed_) return closed_error();
  const bool posted = main_->post([self = shared_from_this()] {
    if (self->window_) gtk_window_close(self->window_);
  });
  if (!posted) return std::unexpected(std::string(loop_not_running_text));
  return {};
}

Status GtkWebWindow::set_decorations(bool decorated) {
  return on_main([&]() -> Status {
    if (!window_) return closed_error();
    gtk_window_set_decorated(window_, decorated);
    return {};
  });
}

Status GtkWebWindow::set_title(std::string_view title) {
  return on_main([&]() -> Status {
    if (!window_) return closed_error();
    const std::string text(title);
    gtk_window_set_title(window_, text.c_str());
    return {};
  });
}

std::expected<bool, std::string> GtkWebWindow::is_maximized() const {
  return on_main([&]() -> std::expected<bool, std::string> {
    if (!window_) return std::unexpected(std::string(window_closed_text));
    return gtk_window_is_maximized(window_) != FALSE;
  });
}

std::expected<bool, std::string> GtkWebWindow::is_fullscreen() const {
  return on_main([&]() -> std::expected<bool, std::string> {
    if (!window_) return std::unexpected(std::string(window_closed_text));
    return fullscreen_;
  });
}

std::expected<bool, std::string> GtkWebWindow::is_decorated() const {
  return on_main([&]() -> std::expected<bool, std::string> {
    if (!window_) return std::unexpected(std::string(window_closed_text));
    return gtk_window_get_decorated(window_) != FALSE;
  });
}

std::expected<bool, std::string> GtkWebWindow::is_focused() const {
  return on_main([&]() -> std::expected<bool, std::string> {
    if (!window_) return std::unexpected(std::string(window_closed_text));
    return gtk_window_is_active(window_) != FALSE;
  });
}

std::expected<std::string, std::string> GtkWebWindow::title() const {
  return on_main([&]() -> std::expected<std::string, std::string> {
    if (!window_) return std::unexpected(std::string(window_closed_text));
    const char* title = gtk_window_get_title(window_);
    return std::string(title ? title : "");
  });
}

std::expected<LogicalSize, std::string> GtkWebWindow::inner_size() const {
  return on_main([&]() -> std::expected<LogicalSize, std::string> {
    if (!window_) return std::unexpected(std::string(window_closed_text));
    int width = 0;
    int height = 0;
    gtk_window_get_size(window_, &width, &height);
    return LogicalSize{static_cast<double>(width), static_cast<double>(height)};
  });
}

std::expected<LogicalSize, std::string> GtkWebWindow::outer_size() const {
  return on_main([&]() -> std::expected<LogicalSize, std::string> {
    if (!window_) return std::unexpected(std::string(window_closed_text));
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!native) {
      int width = 0;
      int height = 0;
      gtk_window_get_size(window_, &width, &height);
      return LogicalSize{static_cast<double>(width), static_cast<double>(height)};
    }
    GdkRectangle frame;
    gdk_window_get_frame_extents(native, &frame);
    return LogicalSize{static_cast<double>(frame.width), static_cast<double>(frame.height)};
  });
}

std::expected<LogicalPosition, std::string> GtkWebWindow::outer_position() const {
  return on_main([&]() -> std::expected<LogicalPosition, std::string> {
    if (!window_) return std::unexpected(std::string(window_closed_text));
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!native) return std::unexpected(std::string("the window is not on screen"));
    GdkRectangle frame;
    gdk_window_get_frame_extents(native, &frame);
    return LogicalPosition{static_cast<double>(frame.x), static_cast<double>(frame.y)};
  });
}

std::expected<double, std::string> GtkWebWindow::scale_factor() const {
  return on_main([&]() -> std::expected<double, std::string> {
    if (!window_) return std::unexpected(std::string(window_closed_text));
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
  });
}

Status GtkWebWindow::on_focus_changed(std::function<void(bool focused)> handler) {
  return on_main([&]() -> Status {
    if (!window_) return closed_error();
    focus_handlers_.push_back(std::move(handler));
    return {};
  });
}

std::string GtkWebWindow::current_url() const {
  std::lock_guard lock(mutex_);
  return committed_url_;
}

Status GtkWebWindow::navigate(std::string_view url) {
  return on_main([&]() -> Status {
    if (!view_) return closed_error();
    load_own_uri(std::string(url));
    return {};
  });
}

Status GtkWebWindow::clear_all_browsing_data() {
  auto app = app_.lock();
  if (!app) return closed_error();
  // Waited for off the GTK thread; on it, the clearing finishes on its own.
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    std::optional<std::string> error;
  };
  auto done = std::make_shared<Done>();
  auto start = [app, done] {
    auto holder = std::make_unique<std::shared_ptr<Done>>(done);
    webkit_website_data_manager_clear(
        app->data_manager(), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Done>> holder(static_cast<std::shared_ptr<Done>*>(data));
          GError* error = nullptr;
          webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                   &error);
          auto& d = **holder;
          {
            std::lock_guard lock(d.mutex);
            d.finished = true;
            if (error) d.error = error->message;
          }
          if (error) g_error_free(error);
          d.cv.notify_all();
        },
        holder.release());
  };
  if (main_->is_current()) {
    start();
    return {};
  }
  if (!main_->post(std::move(start))) return std::unexpected(std::string(loop_not_running_text));
  std::unique_lock lock(done->mutex);
  if (!done->cv.wait_for(lock, std::chrono::seconds(30), [&] { return done->finished; })) {
    return std::unexpected(std::string("clearing the browsing data did not finish"));
  }
  if (done->error) return std::unexpected(*done->error);
  return {};
}

Status GtkWebWindow::with_native(std::function<void(NativeWebview&)> fn) {
  return on_main([&]() -> Status {
    if (!native_) return closed_error();
    fn(*native_);
    return {};
  });
}

std::uint64_t GtkWebWindow::add_page_listener(std::string_view event) {
  return listeners_.add(event);
}

bool GtkWebWindow::remove_page_listener(std::string_view event, std::uint64_t id) {
  return listeners_.remove(event, id);
}

bool GtkWebWindow::has_page_listener(std::string_view event) const { return listeners_.has(event); }

Status GtkWebWindow::deliver_event(std::string_view event, const nlohmann::json& payload) {
  if (!listeners_.has(event)) return {};
  return deliver_event_text(event, json_text(payload));
}

Status GtkWebWindow::deliver_event_text(std::string_view event, std::string_view payload_json) {
  if (!listeners_.has(event)) return {};
  auto deliver = [self = shared_from_this(), event = std::string(event),
                  payload = std::string(payload_json)] {
    // The document may have changed meanwhile; a new one has no listeners.
    if (!self->view_ || !self->listeners_.has(event)) return;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
    // The values travel as arguments, never as script text.
    static constexpr const char* body =
        "const api = window.__SHELL_INTERNALS__;"
        "if (api) api.dispatchEvent(name, payload);";
    webkit_web_view_call_async_javascript_function(self->view_, body, -1,
                                                   g_variant_builder_end(&builder), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
  };
  if (main_->is_current()) {
    deliver();
    return {};
  }
  if (!main_->post(std::move(deliver))) return std::unexpected(std::string(loop_not_running_text));
  return {};
}

// Signals

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      self->load_failed_ = false;
      self->tls_failed_ = false;
      self->load_status_ = web_error_status::unknown;
      self->loading_ = true;
      self->provisional_ = true;
      self->superseded_ = false;
      self->became_download_ = false;
      self->refused_redirect_ = false;
      break;
    case WEBKIT_LOAD_COMMITTED: {
      // From here on calls come from the new document; until now the old one
      // still ran, under the old address.
      const char* uri = webkit_web_view_get_uri(view);
      {
        std::lock_guard lock(self->mutex_);
        self->committed_url_ = uri ? uri : "";
      }
      self->provisional_ = false;
      // The program's own page text commits as about:blank.
      auto html = std::exchange(self->own_html_, std::nullopt);
      self->committed_html_.reset();
      if (uri && std::string_view(uri) == "about:blank") self->committed_html_ = std::move(html);
      self->listeners_.clear();
      break;
    }
    case WEBKIT_LOAD_FINISHED: {
      self->loading_ = false;
      self->provisional_ = false;
      // A redirect our rules refused loaded nothing: the document stays, as for any refusal.
      const bool refused = std::exchange(self->refused_redirect_, false);
      if (self->native_ && !refused) {
        self->native_->completed(NavigationCompleted{
            .is_success = !self->load_failed_,
            .web_error_status = self->load_failed_ ? self->load_status_ : 0,
        });
      }
      break;
    }
    default:
      break;
  }
}

gboolean GtkWebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                      gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (!self->tls_failed_) {
    self->load_status_ = web_error_status_for(
        error, {.superseded = self->superseded_, .became_download = self->became_download_});
  }
  self->load_failed_ = true;
  // TRUE keeps WebKit's own error page away.
  return self->native_ && !self->native_->error_page_enabled();
}

gboolean GtkWebWindow::on_load_failed_tls(WebKitWebView*, gchar*, GTlsCertificate*,
                                          GTlsCertificateFlags errors, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->tls_failed_ = true;
  self->load_failed_ = true;
  self->load_status_ = web_error_status_for_tls(errors);
  return FALSE;  // "load-failed" follows and decides about the error page
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return self->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  self->decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision),
                          type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
  return TRUE;
}

gboolean GtkWebWindow::decide_response(WebKitResponsePolicyDecision* decision) {
  if (!loading_ || !webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
    return FALSE;
  }
  // A file the server offers, or one the view cannot show, is downloaded, as a browser does.
  // The engine tells of the download only after it has ended the load as "interrupted by
  // policy change", which without a download is what a refused proxy tunnel gives; so the
  // load learns of it here. An error answer that cannot be shown is no file: the engine
  // drops it and the load is judged as failed.
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const bool shown = webkit_response_policy_decision_is_mime_type_supported(decision);
  const bool error_status = webkit_uri_response_get_status_code(response) >= 400;
  if (!is_attachment(response) && (shown || error_status)) return FALSE;
  became_download_ = true;
  webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

void GtkWebWindow::decide_navigation(WebKitNavigationPolicyDecision* decision, bool new_window) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* raw_uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string uri = raw_uri ? raw_uri : "";
  const bool redirect = webkit_navigation_action_is_redirect(action);
  // The program's own load is the first decision for exactly the address it asked for (its
  // page text shows as about:blank); a redirect of it is the server's doing, not ours.
  bool own = false;
  if (!redirect && own_uri_ && same_address(*own_uri_, uri)) {
    own = true;
    own_uri_.reset();
  }
  const NavigationVerdict verdict = judge_navigation({
      .url = uri,
      .from_program = own,
      .from_local_page = is_local_url(current_url()),
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
  });
  if (verdict == NavigationVerdict::load) {
    if (provisional_ && !redirect && !new_window) superseded_ = true;
    webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    return;
  }
  if (loading_ && redirect) refused_redirect_ = true;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  if (verdict == NavigationVerdict::open_outside && window_) {
    GError* error = nullptr;
    if (!gtk_show_uri_on_window(window_, uri.c_str(), GDK_CURRENT_TIME, &error)) {
      std::fprintf(stderr, "no program opens this address: %s\n",
                   error ? error->message : "unknown error");
    }
    if (error) g_error_free(error);
  }
}

void GtkWebWindow::on_web_process_terminated(WebKitWebView*,
                                             WebKitWebProcessTerminationReason reason,
                                             gpointer data) {
  // Only an end the program did not ask for.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* self = static_cast<GtkWebWindow*>(data);
  if (self->crash_reload_source_) return;
  self->loading_ = false;
  self->provisional_ = false;
  const auto now = std::chrono::steady_clock::now();
  const auto wait = crash_reload_wait(self->last_crash_reload_, now);
  if (wait.count() == 0) {
    self->reload_after_crash();
    return;
  }
  // A page that takes its web process down every time is tried again no faster than the
  // offline page retries.
  auto* keep = new std::weak_ptr<GtkWebWindow>(self->shared_from_this());
  self->crash_reload_source_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()),
      [](gpointer data) -> gboolean {
        if (auto window = static_cast<std::weak_ptr<GtkWebWindow>*>(data)->lock()) {
          window->crash_reload_source_ = 0;
          window->reload_after_crash();
        }
        return G_SOURCE_REMOVE;
      },
      keep, [](gpointer data) { delete static_cast<std::weak_ptr<GtkWebWindow>*>(data); });
}

void GtkWebWindow::reload_after_crash() {
  if (!view_) return;
  last_crash_reload_ = std::chrono::steady_clock::now();
  if (committed_html_) {
    const std::string html = *committed_html_;
    load_own_html(html);
    return;
  }
  std::string address = current_url();
  if (address.empty()) {
    address = settings_.url.kind == WindowUrl::Kind::local ? local_page_url(settings_.url.value)
                                                           : settings_.url.value;
  }
  load_own_uri(address);
}

gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* message,
                                  WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<GtkWebWindow*>(data)->handle_message(message, reply);
  return TRUE;
}

void GtkWebWindow::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  const bool as_text = jsc_value_is_string(message);
  ReplySink sink = reply_sink(main_, reply, jsc_value_get_context(message), as_text);
  std::optional<CallMessage> call = as_text ? text_message(message) : object_message(message);
  const bool keyed = call && call->key && same_key(*call->key, channel_key_);
  auto app = app_.lock();
  // Without the key the sender is a document that never got the page API (a
  // cross-origin frame, a page off the allow list): nothing runs.
  if (!keyed || !app || call->command.empty()) {
    sink(Reply(std::unexpect, not_allowed_text(call ? call->command : "")));
    return;
  }

  if (!as_text) {
    auto body = object_body(message);
    if (body) {
      call->body = std::move(*body);
    } else {
      call->unreadable = std::move(body.error());
    }
  }
  if (call->unreadable) {
    sink(Reply(std::unexpect, std::move(*call->unreadable)));
    return;
  }
  dispatch_call(app, current_url(), std::move(call->command), std::move(call->body),
                std::move(sink));
}

bool GtkWebWindow::holds_key(std::string_view key) const { return same_key(key, channel_key_); }

void GtkWebWindow::dispatch_call(const std::shared_ptr<GtkApp>& app, std::string address,
                                 std::string command, InvokeBody body, ReplySink sink) {
  const bool local = is_local_url(address);
  app->dispatcher().dispatch(
      CallRequest{
          .app = app,
          .webview = shared_from_this(),
          .command = std::move(command),
          .body = std::move(body),
          .local_page = local,
          .page_address = std::move(address),
      },
      std::move(sink));
}

gboolean GtkWebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWebWindow*>(data)->focus_changed(true);
  return FALSE;
}

gboolean GtkWebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<GtkWebWindow*>(data)->focus_changed(false);
  return FALSE;
}

void GtkWebWindow::focus_changed(bool focused) {
  auto handlers = focus_handlers_;
  for (auto& handler : handlers) handler(focused);
}

gboolean GtkWebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  const auto state = event->new_window_state;
  self->fullscreen_ = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  const bool normal = !(state & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED));
  if (normal && std::exchange(self->leaving_state_, false) &&
      std::exchange(self->center_pending_, false)) {
    // After the window manager's own configure for the restored geometry.
    self->main_->post([keep = self->shared_from_this()] {
      if (keep->window_) keep->center_now();
    });
  }
  return FALSE;
}

gboolean GtkWebWindow::on_configure(GtkWidget* widget, GdkEvent* event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // Only the configure that brings the asked-for size ends the wait for it: the
  // window manager's own restore from fullscreen or maximised comes first with
  // the old size, and centring on that would miss.
  if (self->pending_size_ &&
      *self->pending_size_ == std::pair(event->configure.width, event->configure.height)) {
    self->pending_size_.reset();
  }
  GdkWindow* native = gtk_widget_get_window(widget);
  const bool normal = native && !(gdk_window_get_state(native) &
                                  (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED));
  if (normal && !self->leaving_state_) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(native, &frame);
    int width = 0;
    int height = 0;
    gtk_window_get_size(self->window_, &width, &height);
    // Right after a state change the frame may not have its decorations back
    // yet; a frame the size of its content counts only when undecorated.
    if (frame.width > width || frame.height > height) {
      self->normal_frame_extra_ = std::pair(frame.width - width, frame.height - height);
    } else if (!gtk_window_get_decorated(self->window_)) {
      self->normal_frame_extra_ = std::pair(0, 0);
    }
  }
  return FALSE;
}

// The framework's drop handler: files dropped on the window become an event
// to its page instead of a navigation to the file. WebKit keeps the data it
// fetched while the drag passed over the view, so the drop asks for it again,
// and takes the drop from WebKit.
gboolean GtkWebWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    guint time, gpointer data) {
  GtkTargetList* files = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(files, 0);
  const GdkAtom target = gtk_drag_dest_find_target(widget, context, files);
  gtk_target_list_unref(files);
  if (target == GDK_NONE) return FALSE;
  static_cast<GtkWebWindow*>(data)->dropping_ = true;
  gtk_drag_get_data(widget, context, target, time);
  return TRUE;
}

void GtkWebWindow::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                         GtkSelectionData* selection, guint, guint time,
                                         gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (!std::exchange(self->dropping_, false)) return;
  gchar** uris = gtk_selection_data_get_uris(selection);
  nlohmann::json paths = nlohmann::json::array();
  for (gchar** uri = uris; uri && *uri; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.push_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  // The drop was taken from WebKit: it must not see this data either.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (paths.empty()) return;
  self->deliver_event(drag_drop_event,
                      {{"paths", std::move(paths)}, {"position", {{"x", x}, {"y", y}}}});
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // The app's list may hold the last handle; this one lasts until we return.
  auto keep = self->shared_from_this();
  self->closed_ = true;
  self->signals_.clear();
  if (self->crash_reload_source_) {
    g_source_remove(std::exchange(self->crash_reload_source_, 0));
  }
  if (self->content_manager_) {
    webkit_user_content_manager_unregister_script_message_handler(self->content_manager_.get(),
                                                                  channel_name);
  }
  self->native_.reset();
  self->view_ = nullptr;
  self->window_ = nullptr;
  self->content_manager_ = {};
  self->focus_handlers_.clear();
  if (auto app = self->app_.lock()) app->window_destroyed(self);
}

}  // namespace framework::gtk
