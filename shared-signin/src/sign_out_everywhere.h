// Ends the shared sign-in on this machine and tells the platform's other programs about it.
#pragma once

#include <expected>

#include "shared-signin/src/signin_client.h"
#include "shared-signin/src/signin_error.h"

namespace shared_signin {

// Under the device lock: signs the stored record out at the service, deletes it from the
// credential store and raises the sign-out marker. True when a valid record was found; Busy
// when the lock was not obtained, NoVault when the store failed.
std::expected<bool, SigninError> sign_out_everywhere(const SigninClient& client);

}  // namespace shared_signin
