// The window: its widgets and the page channel's set-up, its operations, and its
// focus, state and end.
#include <cmath>
#include <memory>

#include "framework/gtk/backend.h"

namespace framework::gtk {

// Makes no widget yet: build does that, because it can fail and report why. The engine is held
// weakly, so a window never keeps it alive and on_destroy has to lock it first.
GtkEngineWindow::GtkEngineWindow(std::shared_ptr<GtkEngine> engine, std::shared_ptr<MainThread> main,
                                 EngineWindowSetup setup)
    : engine_(engine), main_(std::move(main)), setup_(std::move(setup)) {}

GtkEngineWindow::~GtkEngineWindow() {
  // A window that already went through on_destroy has a null window_ and needs nothing here. What
  // remains is a window whose build failed halfway or whose handle was dropped early, and GTK may
  // only be called on its own thread.
  if (window_ && main_->is_current()) {
    if (crash_reload_source_) g_source_remove(crash_reload_source_);
    // Handlers go before the widget does. Otherwise gtk_widget_destroy would reach on_destroy,
    // whose shared_from_this throws once the last handle is gone.
    signals_.clear();
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

// Runs once, on the GTK thread. The order is fixed: the content manager with its scripts and
// channel, the view that takes it, the handlers, and last the first load. After an error return
// the destructor removes the half-built window.
Status GtkEngineWindow::build(WebKitWebContext* context, WebKitWebView* related) {
  const WindowSettings& settings = setup_.settings;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings.title.c_str());
  // Sizes are rounded to the nearest whole pixel, so 799.6 becomes 800.
  gtk_window_set_default_size(window_, static_cast<int>(std::lround(settings.inner_size.width)),
                              static_cast<int>(std::lround(settings.inner_size.height)));
  if (settings.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(std::lround(settings.min_inner_size->width));
    geometry.min_height = static_cast<int>(std::lround(settings.min_inner_size->height));
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window_, settings.decorations);

  const WindowIcon& icon = setup_.icon;
  // The pixbuf reads height rows of width * 4 bytes without checking, so the buffer must match
  // exactly: a 32 by 32 icon needs 4096 bytes. An icon that is empty or of another length is left
  // out, and the window still opens.
  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
    // g_bytes_new copies the pixels and the pixbuf takes its own reference, so ours can be dropped
    // straight after.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    auto pixbuf = GRef<GdkPixbuf>::take(
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    g_bytes_unref(bytes);
    gtk_window_set_icon(window_, pixbuf.get());
  }

  content_manager_ = GRef<WebKitUserContentManager>::take(webkit_user_content_manager_new());
  std::vector<const char*> allow_list;
  for (const auto& pattern : setup_.page_script_allow_list) allow_list.push_back(pattern.c_str());
  // WebKit finds the end of the list by this null pointer. The other entries point into the
  // strings of setup_, which must not change until the loop below is done.
  allow_list.push_back(nullptr);
  for (const auto& script : setup_.page_scripts) {
    WebKitUserScript* user_script = webkit_user_script_new(
        script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list.data(), nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), user_script);
    webkit_user_script_unref(user_script);
  }
  // Unlike the page scripts, this one gets no allow list and so runs at every address; the setting
  // only chooses between the top frame and all frames.
  if (!settings.init_script.empty()) {
    WebKitUserScript* init =
        webkit_user_script_new(settings.init_script.c_str(),
                               settings.init_script_frames == ScriptFrames::main_frame_only
                                   ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                   : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), init);
    webkit_user_script_unref(init);
  }
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content_manager_.get(), setup_.channel_name.c_str(), nullptr)) {
    return std::unexpected(std::string("the page channel cannot be registered"));
  }
  // The part after "::" is the signal's detail: on_message is called only for messages sent on
  // this channel.
  const std::string message_signal = "script-message-with-reply-received::" + setup_.channel_name;
  signals_.emplace_back(content_manager_.get(), message_signal.c_str(),
                        G_CALLBACK(&GtkEngineWindow::on_message), this);

  // A related view takes its context from the view it shares a web process with; WebKit
  // refuses both at once.
  view_ = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                             content_manager_.get(), nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                             content_manager_.get(), nullptr));
  if (!view_) return std::unexpected(std::string("the web view cannot be created"));
  // The new view has a floating reference, which the container takes over. From here the window
  // owns the view, and view_ is a plain pointer that is valid until on_destroy.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  native_ = std::make_unique<GtkNativeWebview>(this);

  // All handlers are in place before the first load below. One connected later could miss the
  // start of that load, which resets the load flags, or its policy decision.
  signals_.emplace_back(view_, "load-changed", G_CALLBACK(&GtkEngineWindow::on_load_changed), this);
  signals_.emplace_back(view_, "load-failed", G_CALLBACK(&GtkEngineWindow::on_load_failed), this);
  signals_.emplace_back(view_, "load-failed-with-tls-errors",
                        G_CALLBACK(&GtkEngineWindow::on_load_failed_tls), this);
  signals_.emplace_back(view_, "decide-policy", G_CALLBACK(&GtkEngineWindow::on_decide_policy), this);
  signals_.emplace_back(view_, "web-process-terminated",
                        G_CALLBACK(&GtkEngineWindow::on_web_process_terminated), this);
  signals_.emplace_back(window_, "focus-in-event", G_CALLBACK(&GtkEngineWindow::on_focus_in), this);
  signals_.emplace_back(window_, "focus-out-event", G_CALLBACK(&GtkEngineWindow::on_focus_out), this);
  signals_.emplace_back(window_, "window-state-event", G_CALLBACK(&GtkEngineWindow::on_window_state),
                        this);
  signals_.emplace_back(window_, "configure-event", G_CALLBACK(&GtkEngineWindow::on_configure), this);
  signals_.emplace_back(window_, "destroy", G_CALLBACK(&GtkEngineWindow::on_destroy), this);
  if (settings.drag_drop) {
    signals_.emplace_back(view_, "drag-drop", G_CALLBACK(&GtkEngineWindow::on_drag_drop), this);
    signals_.emplace_back(view_, "drag-data-received",
                          G_CALLBACK(&GtkEngineWindow::on_drag_data_received), this);
  }

  // Goes through load_own_uri rather than WebKit directly, so that decide_navigation recognises
  // the address as the program's own.
  load_own_uri(setup_.start_address);

  // Asked before the window is shown, so that it first appears maximized instead of jumping there.
  if (settings.maximized) gtk_window_maximize(window_);
  if (settings.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  if (settings.focused) {
    gtk_window_present(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  } else {
    gtk_window_set_focus_on_map(window_, FALSE);
  }
  return {};
}

void GtkEngineWindow::destroy_now() {
  // The destroy signal is sent within this call, so on_destroy has run and window_ is null on
  // return. A second call does nothing.
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

// The core calls these only while the window is open.

Status GtkEngineWindow::show() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  return {};
}

Status GtkEngineWindow::set_focus() {
  gtk_window_present(window_);
  // Presenting only raises and activates the window; the view needs the keyboard focus of its own
  // for keys to reach the page.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return {};
}

Status GtkEngineWindow::set_fullscreen(bool fullscreen) {
  if (fullscreen) {
    gtk_window_fullscreen(window_);
  } else {
    // fullscreen_ is what the window manager last reported, not what was last asked for. centring_
    // hears of the change before the request goes out, so a center() that follows at once can wait
    // for the restored size.
    if (fullscreen_) centring_.leaving_state();
    gtk_window_unfullscreen(window_);
  }
  return {};
}

Status GtkEngineWindow::maximize() {
  gtk_window_maximize(window_);
  return {};
}

Status GtkEngineWindow::unmaximize() {
  // Same order as in set_fullscreen: the state must be read and centring_ told before GTK is asked
  // to leave it.
  if (gtk_window_is_maximized(window_)) centring_.leaving_state();
  gtk_window_unmaximize(window_);
  return {};
}

Status GtkEngineWindow::set_inner_size(double width, double height) {
  // GTK 3 sizes are logical pixels already.
  const int w = static_cast<int>(std::lround(width));
  const int h = static_cast<int>(std::lround(height));
  gtk_window_resize(window_, w, h);
  // centring_ is told the rounded size that was asked for, since the window manager applies it
  // later and on_configure reports what it really became.
  centring_.resize_asked(w, h);
  return {};
}

Status GtkEngineWindow::center() {
  // Success here can mean that the centring is still to come: on_window_state does it once the
  // window is back to normal.
  if (centring_.wait_for_restore()) return {};
  return centring_.center(window_);
}

Status GtkEngineWindow::close() {
  // Takes the same path as the user's close button, so the window still exists when this returns;
  // the clean-up happens in on_destroy.
  gtk_window_close(window_);
  return {};
}

Status GtkEngineWindow::set_decorations(bool decorated) {
  gtk_window_set_decorated(window_, decorated);
  return {};
}

Status GtkEngineWindow::set_title(std::string_view title) {
  // A string_view need not end in a null character, which GTK relies on, hence the copy.
  const std::string text(title);
  gtk_window_set_title(window_, text.c_str());
  return {};
}

std::expected<bool, std::string> GtkEngineWindow::is_maximized() const {
  return gtk_window_is_maximized(window_) != FALSE;
}

// Follows the window-state event, so it still gives the old answer right after set_fullscreen
// returns.
std::expected<bool, std::string> GtkEngineWindow::is_fullscreen() const { return fullscreen_; }

std::expected<bool, std::string> GtkEngineWindow::is_decorated() const {
  return gtk_window_get_decorated(window_) != FALSE;
}

std::expected<bool, std::string> GtkEngineWindow::is_focused() const {
  return gtk_window_is_active(window_) != FALSE;
}

std::expected<std::string, std::string> GtkEngineWindow::title() const {
  const char* title = gtk_window_get_title(window_);
  // GTK gives null for a window without a title, and a std::string must not be built from null.
  return std::string(title ? title : "");
}

std::expected<LogicalSize, std::string> GtkEngineWindow::inner_size() const {
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  return LogicalSize{static_cast<double>(width), static_cast<double>(height)};
}

std::expected<LogicalSize, std::string> GtkEngineWindow::outer_size() const {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  // Before the window is realized there is no native window and no frame to measure, so the inner
  // size stands in. Later the frame counts too: 800 by 600 under a 30 pixel title bar gives 800 by
  // 630.
  if (!native) return inner_size();
  GdkRectangle frame;
  gdk_window_get_frame_extents(native, &frame);
  return LogicalSize{static_cast<double>(frame.width), static_cast<double>(frame.height)};
}

std::expected<LogicalPosition, std::string> GtkEngineWindow::outer_position() const {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  // Unlike the size, a position has no sensible substitute, so the caller gets an error.
  if (!native) return std::unexpected(std::string("the window is not on screen"));
  GdkRectangle frame;
  gdk_window_get_frame_extents(native, &frame);
  return LogicalPosition{static_cast<double>(frame.x), static_cast<double>(frame.y)};
}

std::expected<double, std::string> GtkEngineWindow::scale_factor() const {
  // GTK 3 knows whole factors only, so the result is 1.0 or 2.0, never 1.5.
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

gboolean GtkEngineWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  if (auto events = static_cast<GtkEngineWindow*>(data)->events()) events->focus_changed(true);
  // FALSE lets GTK's own focus handling run as well.
  return FALSE;
}

gboolean GtkEngineWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  if (auto events = static_cast<GtkEngineWindow*>(data)->events()) events->focus_changed(false);
  return FALSE;
}

gboolean GtkEngineWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkEngineWindow*>(data);
  const auto state = event->new_window_state;
  self->fullscreen_ = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // Both bits can be set at once. A maximized window that leaves fullscreen still has the
  // maximized bit, so it does not count as normal yet.
  const bool normal = !(state & (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED));
  if (self->centring_.restored(normal)) {
    // After the window manager's own configure for the restored geometry.
    self->main_->post([keep = self->shared_from_this()] {
      // Posted work runs later even from this thread, so the window may have been destroyed
      // meanwhile: keep holds the object, not the widget. Nobody waits for the result, so it is
      // dropped.
      if (keep->window_) static_cast<void>(keep->centring_.center(keep->window_));
    });
  }
  return FALSE;
}

gboolean GtkEngineWindow::on_configure(GtkWidget* widget, GdkEvent* event, gpointer data) {
  auto* self = static_cast<GtkEngineWindow*>(data);
  self->centring_.configured(self->window_, widget, event->configure.width,
                             event->configure.height);
  // TRUE would stop GTK's own handler, and the content would not be laid out for the new size.
  return FALSE;
}

void GtkEngineWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkEngineWindow*>(data);
  // The app's list may hold the last handle; this one lasts until we return.
  auto keep = self->shared_from_this();
  // Listeners are told first, while the members are still in place.
  if (auto events = self->events()) events->window_closed();
  // The view is destroyed along with the window, and none of its late signals may reach an object
  // that is being emptied.
  self->signals_.clear();
  if (self->crash_reload_source_) {
    // Removing the source also frees the weak handle it carries.
    g_source_remove(std::exchange(self->crash_reload_source_, 0));
  }
  if (self->content_manager_) {
    webkit_user_content_manager_unregister_script_message_handler(
        self->content_manager_.get(), self->setup_.channel_name.c_str());
  }
  self->native_.reset();
  self->view_ = nullptr;
  // GTK frees both widgets itself. The null pointers are what destroy_now, the loads, the posted
  // centring and the destructor check to see that the window is gone.
  self->window_ = nullptr;
  self->content_manager_ = {};
  // Comes last, when nothing here refers to a widget any more. The engine may already be gone, and
  // then there is no list to leave.
  if (auto engine = self->engine_.lock()) engine->window_destroyed(self);
}

}  // namespace framework::gtk
