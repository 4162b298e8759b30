#include "shared-signin/src/sign_out_everywhere.h"

#include "platform/files.h"
#include "shared-signin/src/device_lock.h"
#include "shared-signin/src/net/signin_requests.h"
#include "shared-signin/src/signout_marker.h"
#include "shared-signin/src/vault.h"

namespace shared_signin {

std::expected<bool, SigninError> sign_out_everywhere(const SigninClient& client) {
  auto lock = acquire_device_lock(client.dir, client.lock_timeout);
  if (!lock) return std::unexpected(SigninError::busy());
  // From here the guard releases the lock on every path.
  auto record = read_shared_record(client);
  if (!record) return std::unexpected(SigninError::no_vault());
  if (*record) logout_everywhere(client, (*record)->refresh_token);
  // A lock lost during the request may already belong to another holder, who is writing now.
  if (!device_lock_still_held(*lock)) return std::unexpected(SigninError::busy());
  // Also removes a credential that is present but unreadable.
  if (!vault_delete(client.vault)) return std::unexpected(SigninError::no_vault());
  // The marker goes up only once the credential is gone, so a program that reacts to it
  // finds no record. Its failures leave the old stamp and do not change the result.
  (void)platform::check_user_folder(client.dir, true);
  const auto stamp = next_signed_out_at(now_ms(), read_signed_out_at(client.dir));
  write_signed_out_at(client.dir, stamp);
  const bool removed = record->has_value();
  release_device_lock(*lock);
  return removed;
}

}  // namespace shared_signin
