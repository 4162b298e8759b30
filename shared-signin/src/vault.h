// The shared record in the system credential store.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shared-signin/src/shared_record.h"
#include "shared-signin/src/signin_client.h"

namespace shared_signin {

struct StoreError {
  std::string message;  // the credential store's own text; callers never show it
};

// Stores `text` as the identity's credential, replacing the whole of any earlier one; a text of
// more than 1280 UTF-16 code units fails and leaves the old credential in place.
std::expected<void, StoreError> vault_write(const VaultIdentity& vault, std::string_view text);

// Deletes the identity's credential; a missing credential counts as deleted.
std::expected<void, StoreError> vault_delete(const VaultIdentity& vault);

// The record stored under the client's vault; none when there is no credential or it does not
// read as a valid record, a StoreError when the store fails.
std::expected<std::optional<SharedRecord>, StoreError> read_shared_record(
    const SigninClient& client);

}  // namespace shared_signin
