/*
 * Pins the numbers that load errors and certificate problems are translated into. In the first two
 * tests a table row goes through status_of, which builds a GError from it, hands that and a
 * context to web_error_status_for and returns the number. The first test uses a default context,
 * so the error alone decides; the second sets one context flag at a time, and that flag must
 * outweigh the error. Certificate flags take a separate path, straight into
 * web_error_status_for_tls with no GError.
 */
#include "framework/gtk/web_error_status.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace framework::gtk {
namespace {

// One row: the error to build and the number expected for it. A GError code has meaning only
// within its domain, so both are needed to name an error.
struct Case {
  GQuark domain;
  int code;
  int status;
};

// The message is the same "x" for all rows, so a result can depend only on domain, code and
// context. The error is freed after the mapping has returned a plain int, which keeps no hold on
// it.
int status_of(const Case& c, const LoadFailureContext& context = {}) {
  GError* error = g_error_new_literal(c.domain, c.code, "x");
  const int status = web_error_status_for(error, context);
  g_error_free(error);
  return status;
}

// Every domain the engine ends a top-level load with, and what the offline page shows for it.
TEST(WebErrorStatus, EveryDomainOfALoadErrorMapsOntoTheHooksNumbers) {
  // The same condition must give the same number whichever library reports it: a host not found is
  // 13 from the resolver and from GIO, a cancel is 14 from GIO and from WebKit. Errors with no
  // number of their own, and the made-up domain in the last row, give 0.
  const std::vector<Case> cases = {
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, 13},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, 13},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, 14},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, 7},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 12},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, 12},
      {G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, 12},
      {G_IO_ERROR, G_IO_ERROR_PROXY_NEED_AUTH, 18},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, 10},
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, 9},
      {G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, 13},
      {G_IO_ERROR, G_IO_ERROR_FAILED, 0},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, 5},
      {G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, 5},
      {G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, 3},
      {G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, 8},
      {G_TLS_ERROR, G_TLS_ERROR_EOF, 9},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_PARSING, 8},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_ENCODING, 8},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS, 15},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_TOO_MANY_RESTARTS, 15},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_REDIRECT_NO_LOCATION, 15},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_REDIRECT_BAD_URI, 15},
      {SOUP_SESSION_ERROR, SOUP_SESSION_ERROR_MESSAGE_ALREADY_IN_QUEUE, 0},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, 14},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, 12},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, 0},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, 0},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, 0},
      // A proxy that answers the tunnel request with an error status ends the load this way.
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 12},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT, 12},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, 8},
      // Decided before any load by the navigation rules; should it come, it is no cancel.
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, 0},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FAILED, 0},
      {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_FAILED, 0},
      {WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, 0},
      {WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK, 0},
      {g_quark_from_static_string("some-other-error-quark"), 1, 0},
  };
  // EXPECT keeps the loop going after a wrong row, and the printed domain and code tell which row
  // it was.
  for (const auto& c : cases) {
    EXPECT_EQ(status_of(c), c.status) << g_quark_to_string(c.domain) << " " << c.code;
  }
  // Called directly because status_of cannot pass a null error; null counts as an unknown error.
  EXPECT_EQ(web_error_status_for(nullptr), 0);
}

// Only a load replaced by a newer one or turned into a download is cancelled, whatever the
// engine's error says.
TEST(WebErrorStatus, ALoadReplacedOrDownloadedIsCancelled) {
  // With a default context the first and third of these errors map to 12, so 14 here can come only
  // from the context.
  const std::vector<Case> errors = {
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 14},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, 14},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 14},
  };
  for (const auto& c : errors) {
    // Either flag is enough by itself, so they are tried separately.
    EXPECT_EQ(status_of(c, {.superseded = true}), 14) << c.code;
    EXPECT_EQ(status_of(c, {.became_download = true}), 14) << c.code;
  }
}

TEST(WebErrorStatus, CertificateProblems) {
  EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_BAD_IDENTITY), 1);
  EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_EXPIRED), 2);
  EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_REVOKED), 4);
  EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_UNKNOWN_CA), 5);
  // The flags are bits and may arrive together. ORing two enumerators yields an int in C++, hence
  // the cast back. Expiry (2) wins over the unknown issuer (5).
  EXPECT_EQ(web_error_status_for_tls(static_cast<GTlsCertificateFlags>(
                G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_EXPIRED)),
            2);
}

}  // namespace
}  // namespace framework::gtk
