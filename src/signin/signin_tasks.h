// The three blocking operations behind the sign-in page commands. Each runs once on a worker of
// the blocking pool, builds its own client, and writes exactly one log line.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "shared-signin/src/net/http_client.h"
#include "shared-signin/src/signin_error.h"

namespace signin {

// A task's outcome: its flag, or the token of its failure.
using TaskResult = std::expected<bool, std::string>;

// The failure a service error becomes: 401/403 "refused", no connection or another status
// "unavailable", an unusable reply "bad-reply".
shared_signin::SigninError signin_error_from(shared_signin::NetError error);

// Turns the panel's own access token (sent exactly as given) into the shared record: true or a
// token ("bad-token", "busy", "refused", "unavailable", "bad-reply", "no-vault").
TaskResult mint_task(std::filesystem::path dir, std::string access_token,
                     const shared_signin::HttpTestOptions& net = {});

// Turns a sign-in ticket the panel received into the shared record: true or a token
// ("bad-ticket" in place of "bad-token").
TaskResult adopt_task(std::filesystem::path dir, std::string ticket,
                      const shared_signin::HttpTestOptions& net = {});

// Signs out everywhere: whether a record was removed, or "busy" / "no-vault".
TaskResult forget_task(std::filesystem::path dir, const shared_signin::HttpTestOptions& net = {});

}  // namespace signin
