#include "framework/gtk/web_error_status.h"

#include <webkit2/webkit2.h>

#include "framework/native_webview.h"

namespace framework::gtk {

namespace status = web_error_status;

int web_error_status_for(const GError* error) {
  if (!error) return status::unknown;
  if (error->domain == G_RESOLVER_ERROR) return status::host_name_not_resolved;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    return error->code == WEBKIT_NETWORK_ERROR_CANCELLED ? status::operation_canceled
                                                         : status::unknown;
  }
  // A navigation replaced by a download or by a policy decision.
  if (error->domain == WEBKIT_POLICY_ERROR) {
    return error->code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE
               ? status::operation_canceled
               : status::unknown;
  }
  if (error->domain == G_TLS_ERROR) return status::certificate_is_invalid;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CANCELLED:
        return status::operation_canceled;
      case G_IO_ERROR_TIMED_OUT:
        return status::timeout;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
      case G_IO_ERROR_PROXY_AUTH_FAILED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
        return status::cannot_connect;
      case G_IO_ERROR_CONNECTION_CLOSED:
        return status::connection_reset;
      // "Connection terminated unexpectedly": the peer went away mid-answer.
      case G_IO_ERROR_PARTIAL_INPUT:
      case G_IO_ERROR_NOT_CONNECTED:
        return status::connection_aborted;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return status::host_name_not_resolved;
      default:
        return status::unknown;
    }
  }
  return status::unknown;
}

int web_error_status_for_tls(GTlsCertificateFlags flags) {
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return status::certificate_common_name_is_incorrect;
  if (flags & G_TLS_CERTIFICATE_EXPIRED) return status::certificate_expired;
  if (flags & G_TLS_CERTIFICATE_REVOKED) return status::certificate_revoked;
  return status::certificate_is_invalid;
}

}  // namespace framework::gtk
