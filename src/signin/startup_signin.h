// The shared sign-in's part in the program's start-up: when another program of the platform
// holds the shared sign-in, the main window opens already signed in through a ticket hand-off.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/src/net/http_client.h"

namespace signin {

// Why the shared sign-in was not handed off.
enum class StartReason { NoRecord, Refused, Offline, Busy, NoVault };

// "no-record", "refused", "offline", "busy", "no-vault".
std::string_view start_reason_text(StartReason reason);

// Under the device lock: rotates the shared record with the service, mints a ticket with the
// new access token and gives the hand-off address whose next target is the start address's
// path. Takes the sign-out marker's stamp into LAST_SIGNED_OUT_AT first, whatever follows.
// A refusal (401/403) removes the record. `net` is for tests only.
std::expected<std::string, StartReason> shared_signin_start(
    std::string_view start_url, const shared_signin::HttpTestOptions& net = {});

// The setup step's block: with the switch off logs "start: off" and touches nothing;
// otherwise runs shared_signin_start and logs which way it went. Gives the hand-off address,
// or none when the main window opens on the start address.
std::optional<std::string> start_shared_signin(std::string_view start_url,
                                               const shared_signin::HttpTestOptions& net = {});

}  // namespace signin
