// The four requests of the platform's sign-in service. Each blocks the calling thread and
// returns copies of the reply fields it needs.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shared-signin/src/net/http_client.h"
#include "shared-signin/src/signin_client.h"

namespace shared_signin {

struct RefreshedSession {
  std::string access_token;
  std::string refresh_token;  // rotated by the service; the old one is spent
};

struct ExchangedSession {
  std::string user_id;
  std::string access_token;
  std::string refresh_token;
};

// POST /api/auth/refresh {"refreshToken"}: the new access token and the rotated refresh token.
std::expected<RefreshedSession, NetError> refresh_session(const SigninClient& client,
                                                          std::string_view refresh_token);

// POST /api/sso/ticket {"panel":"oret-desktop"} with "Bearer <access token>" (sent unchanged):
// a one-time ticket of at least 16 bytes.
std::expected<std::string, NetError> mint_ticket(const SigninClient& client,
                                                 std::string_view access_token);

// POST /api/sso/client-session {"ticket"}: the user id and the sign-in the ticket stands for.
std::expected<ExchangedSession, NetError> exchange_ticket(const SigninClient& client,
                                                          std::string_view ticket);

// POST /api/auth/logout {"everywhere":true,"refreshToken"}; every outcome is ignored.
void logout_everywhere(const SigninClient& client, std::string_view refresh_token);

}  // namespace shared_signin
