// Files dropped on the web view, handed to its page as an event.
#include <utility>

#include "framework/gtk/backend.h"

namespace framework::gtk {

// The framework's drop handler: files dropped on the window become an event
// to its page instead of a navigation to the file. WebKit keeps the data it
// fetched while the drag passed over the view, so the drop asks for it again,
// and takes the drop from WebKit.
gboolean GtkEngineWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    guint time, gpointer data) {
  GtkTargetList* files = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(files, 0);
  const GdkAtom target = gtk_drag_dest_find_target(widget, context, files);
  gtk_target_list_unref(files);
  if (target == GDK_NONE) return FALSE;
  static_cast<GtkEngineWindow*>(data)->dropping_ = true;
  gtk_drag_get_data(widget, context, target, time);
  return TRUE;
}

void GtkEngineWindow::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                         GtkSelectionData* selection, guint, guint time,
                                         gpointer data) {
  auto* self = static_cast<GtkEngineWindow*>(data);
  if (!std::exchange(self->dropping_, false)) return;
  gchar** uris = gtk_selection_data_get_uris(selection);
  std::vector<std::string> paths;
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
  if (auto events = self->events()) events->files_dropped(std::move(paths), x, y);
}

}  // namespace framework::gtk
