// The engine's floor for the end-to-end benchmarks: a minimal WebKitGTK program that shows one
// address in a maximized window, as the shell's main window does, and answers the benchmark
// page's calls straight from the engine's own transports, with nothing of the shell between:
//   - window.webkit.messageHandlers.bench.postMessage(value): a script message handler with
//     reply. A call posted as JSON text (as the page API sends small calls) is taken out whole
//     and answered with the text "null"; a call posted as an object is answered null after
//     taking the text of value.args.data, if any, as a string;
//   - fetch("floor://localhost/call", {method: "POST", body}): a custom scheme (secure, CORS
//     enabled, as the shell registers its own), answering null after taking the body into one
//     buffer.
// Its web context is set up as the shell's: persistent data folders, sandbox on.
//   engine_floor URL
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

constexpr char kScheme[] = "floor";

void on_call(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {}

// The text of args.data, when the message has one, taken into native memory as any handler
// that uses it must.
void read_data(JSCValue* message) {
  if (!jsc_value_is_object(message)) return;
  g_autoptr(JSCValue) args = jsc_value_object_get_property(message, "args");
  if (!jsc_value_is_object(args)) return;
  g_autoptr(JSCValue) data = jsc_value_object_get_property(args, "data");
  if (jsc_value_is_string(data)) g_free(jsc_value_to_string(data));
}

gboolean on_call_with_reply(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer) {
  JSCContext* context = jsc_value_get_context(value);
  if (jsc_value_is_string(value)) {
    g_free(jsc_value_to_string(value));
    g_autoptr(JSCValue) answer = jsc_value_new_string(context, "null");
    webkit_script_message_reply_return_value(reply, answer);
    return TRUE;
  }
  read_data(value);
  g_autoptr(JSCValue) answer = jsc_value_new_null(context);
  webkit_script_message_reply_return_value(reply, answer);
  return TRUE;
}

void serve_call(WebKitURISchemeRequest* request, gpointer) {
  // The body taken into one buffer, as any handler that uses it must: draining it through a
  // small buffer that stays in the cache would cost less than any real handler can.
  std::string text;
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    std::size_t filled = 0;
    gssize n = 0;
    do {
      if (filled == text.size()) text.resize(text.empty() ? 1 << 16 : text.size() * 2);
      n = g_input_stream_read(body, text.data() + filled, text.size() - filled, nullptr, nullptr);
      if (n > 0) filled += static_cast<std::size_t>(n);
    } while (n > 0);
    text.resize(filled);
    g_object_unref(body);
  }
  static constexpr char kNull[] = "null";
  g_autoptr(GInputStream) stream =
      g_memory_input_stream_new_from_data(kNull, sizeof kNull - 1, nullptr);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, sizeof kNull - 1);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: engine_floor URL\n", stderr);
    return 64;
  }
  gtk_init(&argc, &argv);
  const std::string data = std::string(g_get_user_data_dir()) + "/engine-floor";
  const std::string cache = std::string(g_get_user_cache_dir()) + "/engine-floor";
  g_autoptr(WebKitWebsiteDataManager) manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, kScheme, serve_call, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench",
                   G_CALLBACK(on_call_with_reply), nullptr);
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_call), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "engine floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_maximize(GTK_WINDOW(window));
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
