// The web view's operations: address, browsing data, native access, and events to the page.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "framework/gtk/backend.h"

namespace framework::gtk {
namespace {

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void GtkNativeWebview::load_html(std::string_view html) { window_->load_own_html(html); }

void GtkNativeWebview::completed(const NavigationCompleted& event) {
  // A handler may add another (or load a page that completes later); copy first.
  auto handlers = handlers_;
  for (auto& handler : handlers) handler(event);
}

std::string GtkWebWindow::current_url() const {
  std::lock_guard lock(mutex_);
  return committed_url_;
}

Status GtkWebWindow::navigate(std::string_view url) {
  return on_open([&](WebKitWebView*) -> Status {
    load_own_uri(std::string(url));
    return {};
  });
}

Status GtkWebWindow::clear_all_browsing_data() {
  auto app = app_.lock();
  if (!app) return closed_window();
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
  return on_open([&](GtkNativeWebview& native) -> Status {
    fn(native);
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

}  // namespace framework::gtk
