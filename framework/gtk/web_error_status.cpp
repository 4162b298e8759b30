/*
 * Turns a failed load's GError, or a bad certificate's flags, into one web error status. For a
 * load, what the window saw comes first; then the error's domain picks the helper that reads its
 * code, since a GLib code means nothing outside its domain. The helpers take the bare code and
 * rely on that choice. Codes and domains without a case end as unknown, except in the TLS helper,
 * which falls back to an invalid certificate. No state is kept between calls.
 */
#include "framework/gtk/web_error_status.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "framework/native_webview.h"

namespace framework::gtk {

namespace status = web_error_status;

namespace {

int io_error_status(int code) {
  switch (code) {
    case G_IO_ERROR_CANCELLED:
      return status::operation_canceled;
    case G_IO_ERROR_TIMED_OUT:
      return status::timeout;
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_NOT_ALLOWED:
      return status::cannot_connect;
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NEED_AUTH:
      return status::valid_proxy_authentication_required;
    // GLib gives this code the same value as G_IO_ERROR_BROKEN_PIPE, so a broken pipe lands here
    // too, and a separate case for it would not compile.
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

int tls_error_status(int code) {
  switch (code) {
    case G_TLS_ERROR_CERTIFICATE_REQUIRED:
      return status::client_certificate_contains_errors;
    case G_TLS_ERROR_NOT_TLS:
      return status::invalid_server_response;
    case G_TLS_ERROR_EOF:
      return status::connection_aborted;
    // Handshake and other TLS failures without a case of their own also read as a bad certificate,
    // not as unknown.
    default:
      return status::certificate_is_invalid;
  }
}

int soup_error_status(int code) {
  switch (code) {
    case SOUP_SESSION_ERROR_PARSING:
    case SOUP_SESSION_ERROR_ENCODING:
      return status::invalid_server_response;
    case SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS:
    case SOUP_SESSION_ERROR_TOO_MANY_RESTARTS:
    case SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION:
    case SOUP_SESSION_ERROR_REDIRECT_BAD_URI:
      return status::redirect_failed;
    default:
      return status::unknown;
  }
}

int network_error_status(int code) {
  switch (code) {
    case WEBKIT_NETWORK_ERROR_CANCELLED:
      return status::operation_canceled;
    case WEBKIT_NETWORK_ERROR_TRANSPORT:
      return status::cannot_connect;
    default:
      return status::unknown;
  }
}

int policy_error_status(int code) {
  switch (code) {
    // What is left once downloads and newer navigations are ruled out: a proxy that
    // answered the tunnel request with an error status ends the load this way.
    case WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE:
    case WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT:
      return status::cannot_connect;
    case WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE:
      return status::invalid_server_response;
    default:
      return status::unknown;
  }
}

}  // namespace

// The context is checked before the error, even a null one, because it changes what the same error
// means: a load interrupted by policy change is operation_canceled when it became a download, but
// cannot_connect otherwise.
int web_error_status_for(const GError* error, const LoadFailureContext& context) {
  if (context.superseded || context.became_download) return status::operation_canceled;
  if (!error) return status::unknown;
  // Error domains are quarks fetched at run time, not constants, hence a chain of ifs and not a
  // switch.
  if (error->domain == G_RESOLVER_ERROR) return status::host_name_not_resolved;
  if (error->domain == G_IO_ERROR) return io_error_status(error->code);
  if (error->domain == G_TLS_ERROR) return tls_error_status(error->code);
  if (error->domain == SOUP_SESSION_ERROR) return soup_error_status(error->code);
  if (error->domain == WEBKIT_NETWORK_ERROR) return network_error_status(error->code);
  if (error->domain == WEBKIT_POLICY_ERROR) return policy_error_status(error->code);
  return status::unknown;
}

// Several flags can be set at once and the first match wins: a certificate that is both expired
// and issued for another host reports the wrong name. Flags not tested here, such as an unknown
// issuer alone, give the general status.
int web_error_status_for_tls(GTlsCertificateFlags flags) {
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return status::certificate_common_name_is_incorrect;
  if (flags & G_TLS_CERTIFICATE_EXPIRED) return status::certificate_expired;
  if (flags & G_TLS_CERTIFICATE_REVOKED) return status::certificate_revoked;
  return status::certificate_is_invalid;
}

}  // namespace framework::gtk
