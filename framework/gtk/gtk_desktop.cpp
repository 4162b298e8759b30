#include "framework/gtk/gtk_desktop.h"

#include <cmath>

#include "framework/gtk/backend.h"
#include "framework/gtk/image_decoder.h"

namespace framework::gtk {
namespace {

constexpr std::string_view no_display_text = "there is no display";

std::int64_t physical(int logical, int scale) { return std::int64_t{logical} * scale; }
std::uint32_t physical_size(int logical, int scale) {
  return logical > 0 ? static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale) : 0;
}

MonitorInfo describe(GdkMonitor* monitor) {
  GdkRectangle area;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return MonitorInfo{
      .name = model ? model : "",
      .position = {physical(area.x, scale), physical(area.y, scale)},
      .size = {physical_size(area.width, scale), physical_size(area.height, scale)},
      .work_area_position = {physical(work.x, scale), physical(work.y, scale)},
      .work_area_size = {physical_size(work.width, scale), physical_size(work.height, scale)},
      .scale_factor = static_cast<double>(scale),
  };
}

Theme current_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return Theme::light;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  const std::string theme = name ? name : "";
  g_free(name);
  const bool dark_name =
      theme.ends_with("-dark") || theme.ends_with("-Dark") || theme.ends_with(":dark");
  return prefer_dark || dark_name ? Theme::dark : Theme::light;
}

// The inspector's open state, kept on the inspector object itself so that
// nothing outlives it.
constexpr const char* inspector_open_key = "shell-inspector-open";

void on_inspector_closed(WebKitWebInspector* inspector, gpointer) {
  g_object_set_data(G_OBJECT(inspector), inspector_open_key, nullptr);
}

}  // namespace

GtkDesktop::GtkDesktop(std::shared_ptr<MainThread> main, std::weak_ptr<GtkEngine> engine)
    : main_(std::move(main)), engine_(std::move(engine)) {}

GtkDesktop::~GtkDesktop() {
  for (auto& [window, entry] : menu_bars_) {
    if (entry.accel) g_object_unref(entry.accel);
  }
}

std::expected<std::vector<MonitorInfo>, std::string> GtkDesktop::monitors() {
  return on_main([]() -> std::expected<std::vector<MonitorInfo>, std::string> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string(no_display_text));
    std::vector<MonitorInfo> found;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
      if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
        found.push_back(describe(monitor));
      }
    }
    return found;
  });
}

std::expected<std::optional<MonitorInfo>, std::string> GtkDesktop::primary_monitor() {
  return on_main([]() -> std::expected<std::optional<MonitorInfo>, std::string> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string(no_display_text));
    // An X server without a primary output names none; the first is then the
    // one users think of as primary.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    return describe(monitor);
  });
}

std::expected<std::optional<MonitorInfo>, std::string> GtkDesktop::current_monitor(Window& window) {
  return on_gtk(window, 
      [](GtkWindow* gtk) -> std::expected<std::optional<MonitorInfo>, std::string> {
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(gtk));
        if (!native) return std::nullopt;  // never shown yet
        GdkMonitor* monitor =
            gdk_display_get_monitor_at_window(gtk_widget_get_display(GTK_WIDGET(gtk)), native);
        if (!monitor) return std::nullopt;
        return describe(monitor);
      });
}

std::expected<PhysicalPosition, std::string> GtkDesktop::cursor_position() {
  return on_main([]() -> std::expected<PhysicalPosition, std::string> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::unexpected(std::string(no_display_text));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::unexpected(std::string("there is no pointer"));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return PhysicalPosition{physical(x, scale), physical(y, scale)};
  });
}

std::expected<WindowFacts, std::string> GtkDesktop::window_facts(Window& window) {
  return on_gtk(window, [](GtkWindow* gtk) -> std::expected<WindowFacts, std::string> {
    GtkWidget* widget = GTK_WIDGET(gtk);
    const int scale = gtk_widget_get_scale_factor(widget);
    WindowFacts facts;
    const char* title = gtk_window_get_title(gtk);
    facts.title = title ? title : "";
    facts.scale_factor = scale;
    int width = 0;
    int height = 0;
    gtk_window_get_size(gtk, &width, &height);
    facts.inner_size = {physical_size(width, scale), physical_size(height, scale)};
    facts.outer_size = facts.inner_size;
    if (GdkWindow* native = gtk_widget_get_window(widget)) {
      int x = 0;
      int y = 0;
      gdk_window_get_origin(native, &x, &y);
      facts.inner_position = {physical(x, scale), physical(y, scale)};
      GdkRectangle frame;
      gdk_window_get_frame_extents(native, &frame);
      facts.outer_position = {physical(frame.x, scale), physical(frame.y, scale)};
      facts.outer_size = {physical_size(frame.width, scale), physical_size(frame.height, scale)};
      const GdkWindowState state = gdk_window_get_state(native);
      facts.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
      facts.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      facts.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
    }
    facts.maximized = gtk_window_is_maximized(gtk) != FALSE;
    facts.focused = gtk_window_is_active(gtk) != FALSE;
    facts.visible = gtk_widget_is_visible(widget) != FALSE;
    facts.decorated = gtk_window_get_decorated(gtk) != FALSE;
    facts.resizable = gtk_window_get_resizable(gtk) != FALSE;
    facts.closable = gtk_window_get_deletable(gtk) != FALSE;
    // GTK 3 has no switch of its own for these: a window that can change size
    // can be maximized, and every normal window can be minimized.
    facts.maximizable = facts.resizable;
    facts.minimizable = gtk_window_get_type_hint(gtk) == GDK_WINDOW_TYPE_HINT_NORMAL;
    facts.enabled = gtk_widget_get_sensitive(widget) != FALSE;
    facts.theme = current_theme();
    return facts;
  });
}

Status GtkDesktop::toggle_maximize(Window& window) {
  return on_gtk(window, [](GtkWindow* gtk) -> Status {
    if (gtk_window_is_maximized(gtk)) {
      gtk_window_unmaximize(gtk);
    } else if (gtk_window_get_resizable(gtk)) {
      gtk_window_maximize(gtk);
    }
    return {};
  });
}

Status GtkDesktop::set_window_visible(Window& window, bool visible) {
  return on_gtk(window, [visible](GtkWindow* gtk) -> Status {
    if (visible) {
      gtk_widget_show(GTK_WIDGET(gtk));
    } else {
      gtk_widget_hide(GTK_WIDGET(gtk));
    }
    return {};
  });
}

Status GtkDesktop::set_app_theme(std::optional<Theme> theme) {
  return on_main([theme]() -> Status {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return std::unexpected(std::string(no_display_text));
    if (theme) {
      g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == Theme::dark, nullptr);
    } else {
      gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    }
    return {};
  });
}

Status GtkDesktop::toggle_devtools(Webview& webview) {
  return on_gtk(webview, [](WebKitWebView* view) -> Status {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    GObject* object = G_OBJECT(inspector);
    if (!g_object_get_data(object, "shell-inspector-watched")) {
      g_signal_connect(inspector, "closed", G_CALLBACK(on_inspector_closed), nullptr);
      g_object_set_data(object, "shell-inspector-watched", GINT_TO_POINTER(1));
    }
    if (g_object_get_data(object, inspector_open_key)) {
      webkit_web_inspector_close(inspector);
      g_object_set_data(object, inspector_open_key, nullptr);
    } else {
      webkit_web_inspector_show(inspector);
      g_object_set_data(object, inspector_open_key, GINT_TO_POINTER(1));
    }
    return {};
  });
}

std::expected<bool, std::string> GtkDesktop::devtools_open(Webview& webview) {
  return on_gtk(webview, [](WebKitWebView* view) -> std::expected<bool, std::string> {
    return g_object_get_data(G_OBJECT(webkit_web_view_get_inspector(view)), inspector_open_key) !=
           nullptr;
  });
}

std::expected<WebviewBounds, std::string> GtkDesktop::webview_bounds(Webview& webview) {
  return on_gtk(webview, 
      [](GtkWindow* gtk, WebKitWebView* view) -> std::expected<WebviewBounds, std::string> {
        GtkWidget* widget = GTK_WIDGET(view);
        const int scale = gtk_widget_get_scale_factor(widget);
        int x = 0;
        int y = 0;
        // Relative to the window's client area, whatever sits between.
        gtk_widget_translate_coordinates(widget, GTK_WIDGET(gtk), 0, 0, &x, &y);
        return WebviewBounds{
            .position = {physical(x, scale), physical(y, scale)},
            .size = {physical_size(gtk_widget_get_allocated_width(widget), scale),
                     physical_size(gtk_widget_get_allocated_height(widget), scale)},
        };
      });
}

std::expected<Image, std::string> GtkDesktop::decode_image(std::span<const std::uint8_t> bytes) {
  return decode_image_bytes(bytes);
}

}  // namespace framework::gtk
