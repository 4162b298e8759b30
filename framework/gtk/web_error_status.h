// WebKitGTK's load errors in the web error status numbering of
// `framework/native_webview.h`.
#pragma once

#include <gio/gio.h>

namespace framework::gtk {

// What else the window saw while the failed top-level load was under way. The engine ends
// a load with the same error for different reasons (a tunnel the proxy refused and a
// response turned into a download both read "interrupted by policy change"), so the error
// alone cannot say whether the user lost a page.
struct LoadFailureContext {
  // A newer navigation of the same view started after this one.
  bool superseded = false;
  // The load's answer went to a download instead of the view.
  bool became_download = false;
};

// The status of a failed top-level load. Only a load replaced by a newer one or turned
// into a download is "operation cancelled"; every other failure gets the closest status.
int web_error_status_for(const GError* error, const LoadFailureContext& context = {});
int web_error_status_for_tls(GTlsCertificateFlags flags);

}  // namespace framework::gtk
