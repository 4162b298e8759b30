// The local scheme's reserved paths: large page calls posted by the page API
// (`page_call_path`) and the probe it sends first (`page_call_probe_path`).
#pragma once

#include "framework/gtk/backend.h"

namespace framework::gtk {

// Takes and answers `request` when it names a reserved path; false for any
// other address, which the asset table serves. On the GTK thread.
bool serve_reserved_path(GtkEngine& engine, WebKitURISchemeRequest* request);

}  // namespace framework::gtk
