/*
 * Puts together the handle that the sign-in operations take; the one-argument form makes the
 * default HTTP client and hands over to the other, which fills every field.
 */
#include "shared-signin/src/signin_client.h"

namespace shared_signin {

VaultIdentity vault_identity() { return {"ir.ombel.desktop.signin", "shared"}; }

SigninClient new_signin_client(std::filesystem::path dir) {
  return new_signin_client(std::move(dir), signin_http_client());
}

SigninClient new_signin_client(std::filesystem::path dir, HttpClient net) {
  return SigninClient{.vault = vault_identity(),
                      .dir = std::move(dir),
                      .lock_timeout = kLockTimeout,
                      .net = std::move(net)};
}

}  // namespace shared_signin
