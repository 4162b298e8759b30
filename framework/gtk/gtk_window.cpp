// The window: its widgets and the page channel's set-up, its operations, and its
// focus, state and end.
#include <cmath>
#include <memory>

#include "framework/gtk/backend.h"
#include "framework/gtk/script_channel.h"
#include "framework/local_scheme.h"
#include "framework/page_api.h"

namespace framework::gtk {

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

WebviewHandle GtkWebWindow::webview() const {
  return std::const_pointer_cast<GtkWebWindow>(shared_from_this());
}

WindowHandle GtkWebWindow::window() const {
  return std::const_pointer_cast<GtkWebWindow>(shared_from_this());
}

Status GtkWebWindow::show() {
  return on_open([&](GtkWindow* window) -> Status {
    gtk_widget_show_all(GTK_WIDGET(window));
    return {};
  });
}

Status GtkWebWindow::set_focus() {
  return on_open([&](GtkWindow* window) -> Status {
    gtk_window_present(window);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
  });
}

Status GtkWebWindow::set_fullscreen(bool fullscreen) {
  return on_open([&](GtkWindow* window) -> Status {
    if (fullscreen) {
      gtk_window_fullscreen(window);
    } else {
      if (fullscreen_) centring_.leaving_state();
      gtk_window_unfullscreen(window);
    }
    return {};
  });
}

Status GtkWebWindow::maximize() {
  return on_open([&](GtkWindow* window) -> Status {
    gtk_window_maximize(window);
    return {};
  });
}

Status GtkWebWindow::unmaximize() {
  return on_open([&](GtkWindow* window) -> Status {
    if (gtk_window_is_maximized(window)) centring_.leaving_state();
    gtk_window_unmaximize(window);
    return {};
  });
}

Status GtkWebWindow::set_inner_size(double width, double height) {
  return on_open([&](GtkWindow* window) -> Status {
    if (!(width >= 1 && height >= 1 && width < 1e6 && height < 1e6)) {
      return std::unexpected(std::string("the window size must be between 1 and 1000000"));
    }
    // GTK 3 sizes are logical pixels already.
    const int w = static_cast<int>(std::lround(width));
    const int h = static_cast<int>(std::lround(height));
    gtk_window_resize(window, w, h);
    centring_.resize_asked(w, h);
    return {};
  });
}

Status GtkWebWindow::center() {
  return on_open([&](GtkWindow* window) -> Status {
    if (centring_.wait_for_restore()) return {};
    return centring_.center(window);
  });
}

Status GtkWebWindow::close() {
  if (closed_) return closed_window();
  const bool posted = main_->post([self = shared_from_this()] {
    if (self->window_) gtk_window_close(self->window_);
  });
  if (!posted) return std::unexpected(std::string(loop_not_running_text));
  return {};
}

Status GtkWebWindow::set_decorations(bool decorated) {
  return on_open([&](GtkWindow* window) -> Status {
    gtk_window_set_decorated(window, decorated);
    return {};
  });
}

Status GtkWebWindow::set_title(std::string_view title) {
  return on_open([&](GtkWindow* window) -> Status {
    const std::string text(title);
    gtk_window_set_title(window, text.c_str());
    return {};
  });
}

std::expected<bool, std::string> GtkWebWindow::is_maximized() const {
  return on_open([&](GtkWindow* window) -> std::expected<bool, std::string> {
    return gtk_window_is_maximized(window) != FALSE;
  });
}

std::expected<bool, std::string> GtkWebWindow::is_fullscreen() const {
  return on_open([&](GtkWindow*) -> std::expected<bool, std::string> { return fullscreen_; });
}

std::expected<bool, std::string> GtkWebWindow::is_decorated() const {
  return on_open([&](GtkWindow* window) -> std::expected<bool, std::string> {
    return gtk_window_get_decorated(window) != FALSE;
  });
}

std::expected<bool, std::string> GtkWebWindow::is_focused() const {
  return on_open([&](GtkWindow* window) -> std::expected<bool, std::string> {
    return gtk_window_is_active(window) != FALSE;
  });
}

std::expected<std::string, std::string> GtkWebWindow::title() const {
  return on_open([&](GtkWindow* window) -> std::expected<std::string, std::string> {
    const char* title = gtk_window_get_title(window);
    return std::string(title ? title : "");
  });
}

std::expected<LogicalSize, std::string> GtkWebWindow::inner_size() const {
  return on_open([&](GtkWindow* window) -> std::expected<LogicalSize, std::string> {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    return LogicalSize{static_cast<double>(width), static_cast<double>(height)};
  });
}

std::expected<LogicalSize, std::string> GtkWebWindow::outer_size() const {
  return on_open([&](GtkWindow* window) -> std::expected<LogicalSize, std::string> {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (!native) {
      int width = 0;
      int height = 0;
      gtk_window_get_size(window, &width, &height);
      return LogicalSize{static_cast<double>(width), static_cast<double>(height)};
    }
    GdkRectangle frame;
    gdk_window_get_frame_extents(native, &frame);
    return LogicalSize{static_cast<double>(frame.width), static_cast<double>(frame.height)};
  });
}

std::expected<LogicalPosition, std::string> GtkWebWindow::outer_position() const {
  return on_open([&](GtkWindow* window) -> std::expected<LogicalPosition, std::string> {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (!native) return std::unexpected(std::string("the window is not on screen"));
    GdkRectangle frame;
    gdk_window_get_frame_extents(native, &frame);
    return LogicalPosition{static_cast<double>(frame.x), static_cast<double>(frame.y)};
  });
}

std::expected<double, std::string> GtkWebWindow::scale_factor() const {
  return on_open([&](GtkWindow* window) -> std::expected<double, std::string> {
    return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window)));
  });
}

Status GtkWebWindow::on_focus_changed(std::function<void(bool focused)> handler) {
  return on_open([&](GtkWindow*) -> Status {
    focus_handlers_.push_back(std::move(handler));
    return {};
  });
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
  if (self->centring_.restored(normal)) {
    // After the window manager's own configure for the restored geometry.
    self->main_->post([keep = self->shared_from_this()] {
      if (keep->window_) static_cast<void>(keep->centring_.center(keep->window_));
    });
  }
  return FALSE;
}

gboolean GtkWebWindow::on_configure(GtkWidget* widget, GdkEvent* event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  self->centring_.configured(self->window_, widget, event->configure.width,
                             event->configure.height);
  return FALSE;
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
