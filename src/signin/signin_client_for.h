// How the program's sign-in code builds the library's handle for one operation.
#pragma once

#include <filesystem>

#include "shared-signin/src/net/http_client.h"
#include "shared-signin/src/signin_client.h"

namespace signin {

// The platform's vault identity, `dir`, a 3 s lock wait and a new sign-in HTTP client. Only
// tests pass `net`, to reach a service on loopback that trusts their own CA.
shared_signin::SigninClient signin_client_for(std::filesystem::path dir,
                                              const shared_signin::HttpTestOptions& net = {});

}  // namespace signin
