#include "framework/gtk/web_error_status.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

namespace framework::gtk {
namespace {

TEST(WebErrorStatus, LoadErrorsMapOntoTheHooksNumbers) {
  struct Case {
    GQuark domain;
    int code;
    int status;
  };
  const std::vector<Case> cases = {
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, 13},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, 13},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, 14},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, 14},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, 14},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, 7},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, 12},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, 12},
      {G_IO_ERROR, G_IO_ERROR_PROXY_FAILED, 12},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, 10},
      {G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, 9},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, 5},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, 0},
      {G_IO_ERROR, G_IO_ERROR_FAILED, 0},
  };
  for (const auto& c : cases) {
    GError* error = g_error_new_literal(c.domain, c.code, "x");
    EXPECT_EQ(web_error_status_for(error), c.status)
        << g_quark_to_string(c.domain) << " " << c.code;
    g_error_free(error);
  }
  EXPECT_EQ(web_error_status_for(nullptr), 0);
}

TEST(WebErrorStatus, CertificateProblems) {
  EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_BAD_IDENTITY), 1);
  EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_EXPIRED), 2);
  EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_REVOKED), 4);
  EXPECT_EQ(web_error_status_for_tls(G_TLS_CERTIFICATE_UNKNOWN_CA), 5);
  EXPECT_EQ(web_error_status_for_tls(static_cast<GTlsCertificateFlags>(
                G_TLS_CERTIFICATE_UNKNOWN_CA | G_TLS_CERTIFICATE_EXPIRED)),
            2);
}

}  // namespace
}  // namespace framework::gtk
