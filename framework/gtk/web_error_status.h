// WebKitGTK's load errors in the web error status numbering of
// `framework/native_webview.h`.
#pragma once

#include <gio/gio.h>

namespace framework::gtk {

int web_error_status_for(const GError* error);
int web_error_status_for_tls(GTlsCertificateFlags flags);

}  // namespace framework::gtk
