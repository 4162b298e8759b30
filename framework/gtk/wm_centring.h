// Centring a window under an X11 window manager, which moves and sizes the window on its
// own schedule.
//
// Why: leaving fullscreen or maximised, the window manager puts the old geometry back by
// itself, after GTK has returned, so a move asked for before that is undone, and until then
// the frame may lack its decorations; a resize likewise reaches the window only with the
// configure that brings it. So centring waits for the restore, keeps the frame's size from a
// configure in the normal state, and counts a resize still on its way.
//
// When it can go: once the window system places windows itself (GTK 4 and Wayland have no
// client-side move, so centring becomes a placement request there), or once every window
// manager the program supports applies a move made during a restore. Removing this class and
// calling gtk_window_move at once is then the whole change; the centring GUI checks (centre
// after leaving fullscreen, after leaving maximised, after a resize) say whether it holds.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <utility>

#include "framework/status.h"

namespace framework::gtk {

// All of it on the GTK thread.
class WmCentring {
 public:
  // The window is asked to leave fullscreen or maximised.
  void leaving_state() { leaving_state_ = true; }
  // The window is asked for this inner size.
  void resize_asked(int width, int height) { pending_size_ = std::pair(width, height); }
  // True when a centring asked for now has to wait for the restore; it then runs once
  // `restored` says so.
  bool wait_for_restore();
  // The window's state changed (`normal`: neither fullscreen nor maximised). True when a
  // centring waited for this restore and is to run now.
  bool restored(bool normal);
  // The window manager's configure of `window` (`widget`), at this size.
  void configured(GtkWindow* window, GtkWidget* widget, int width, int height);
  // Moves `window` to the middle of its monitor's work area.
  Status center(GtkWindow* window) const;

 private:
  // Leaving fullscreen or maximised: the window manager puts the old geometry back when it
  // is done, so centring waits for that.
  bool leaving_state_ = false;
  bool center_pending_ = false;
  std::optional<std::pair<int, int>> normal_frame_extra_;
  std::optional<std::pair<int, int>> pending_size_;
};

}  // namespace framework::gtk
