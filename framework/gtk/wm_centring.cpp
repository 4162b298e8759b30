#include "framework/gtk/wm_centring.h"

#include <algorithm>
#include <string>
#include <tuple>

namespace framework::gtk {

bool WmCentring::wait_for_restore() {
  if (!leaving_state_) return false;
  center_pending_ = true;
  return true;
}

bool WmCentring::restored(bool normal) {
  return normal && std::exchange(leaving_state_, false) && std::exchange(center_pending_, false);
}

void WmCentring::configured(GtkWindow* window, GtkWidget* widget, int width, int height) {
  // Only the configure that brings the asked-for size ends the wait for it: the
  // window manager's own restore from fullscreen or maximised comes first with
  // the old size, and centring on that would miss.
  if (pending_size_ && *pending_size_ == std::pair(width, height)) pending_size_.reset();
  GdkWindow* native = gtk_widget_get_window(widget);
  const bool normal = native && !(gdk_window_get_state(native) &
                                  (GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_MAXIMIZED));
  if (!normal || leaving_state_) return;
  // The configure may be handled late: by now the window manager may have put
  // the window into fullscreen or maximised, so a frame measured now would not
  // belong to this size. Only a frame that stays the same around a reading of
  // the window's own size from the X server, which still is this configure's
  // size, is measured; GTK's size trails behind both.
  GdkRectangle frame;
  gdk_window_get_frame_extents(native, &frame);
  int inner_width = 0;
  int inner_height = 0;
  gdk_window_get_geometry(native, nullptr, nullptr, &inner_width, &inner_height);
  GdkRectangle again;
  gdk_window_get_frame_extents(native, &again);
  if (std::pair(width, height) != std::pair(inner_width, inner_height) ||
      !gdk_rectangle_equal(&frame, &again)) {
    return;
  }
  // Right after a state change the frame may not have its decorations back
  // yet; a frame the size of its content counts only when undecorated.
  if (frame.width > inner_width || frame.height > inner_height) {
    normal_frame_extra_ = std::pair(frame.width - inner_width, frame.height - inner_height);
  } else if (!gtk_window_get_decorated(window)) {
    normal_frame_extra_ = std::pair(0, 0);
  }
}

Status WmCentring::center(GtkWindow* window) const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::unexpected(std::string("no monitor to centre the window on"));
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int inner_width = 0;
  int inner_height = 0;
  gtk_window_get_size(window, &inner_width, &inner_height);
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
  gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  return {};
}

}  // namespace framework::gtk
