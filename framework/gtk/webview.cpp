// The web view's operations: the program's loads, browsing data, and events to the page.
#include <memory>

#include "framework/gtk/backend.h"

namespace framework::gtk {

void GtkNativeWebview::load_html(std::string_view html) { window_->load_own_html(html); }

void GtkNativeWebview::completed(const NavigationCompleted& event) {
  // A handler may add another (or load a page that completes later); copy first.
  auto handlers = handlers_;
  // The loop runs over the copy, so a handler added meanwhile is first called for the next event.
  for (auto& handler : handlers) handler(event);
}

// Success here means only that the load was handed on; how it ends is not in this Status.
Status GtkEngineWindow::load(const std::string& address) {
  load_own_uri(address);
  return {};
}

// With the engine gone, `done` runs before this returns; otherwise it runs later, from the
// callback.
void GtkEngineWindow::clear_browsing_data(std::function<void(Status)> done) {
  auto engine = engine_.lock();
  if (!engine) {
    done(std::unexpected(std::string(window_closed_text)));
    return;
  }
  // A C callback gets a single pointer, so `done` moves to the heap. release() gives up ownership,
  // and the callback takes it back into a unique_ptr, which frees it on either outcome.
  auto holder = std::make_unique<std::function<void(Status)>>(std::move(done));
  webkit_website_data_manager_clear(
      engine->data_manager(), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Status)>> done(
            static_cast<std::function<void(Status)>*>(data));
        GError* error = nullptr;
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                 &error);
        if (error) {
          // Copied first, since g_error_free frees the message too.
          std::string text = error->message;
          g_error_free(error);
          (*done)(std::unexpected(std::move(text)));
          return;
        }
        (*done)({});
      },
      holder.release());
}

void GtkEngineWindow::send_event(std::string_view event, std::string_view payload_json) {
  // GLib wants NUL-terminated text, which a string_view does not promise.
  const std::string name(event);
  const std::string payload(payload_json);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  // The keys become the names the script body sees, so they must match its `name` and `payload`.
  // The payload stays JSON text on the way.
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  // The values travel as arguments, never as script text.
  static constexpr const char* body =
      "const api = window.__SHELL_INTERNALS__;"
      "if (api) api.dispatchEvent(name, payload);";
  webkit_web_view_call_async_javascript_function(view_, body, -1, g_variant_builder_end(&builder),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace framework::gtk
