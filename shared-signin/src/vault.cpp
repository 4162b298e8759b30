#include "shared-signin/src/vault.h"

#include "platform/credential_store.h"

namespace shared_signin {

std::expected<void, StoreError> vault_write(const VaultIdentity& vault, std::string_view text) {
  auto written = platform::credential_write(vault.service, vault.user, text);
  if (!written) return std::unexpected(StoreError{std::move(written.error().message)});
  return {};
}

std::expected<void, StoreError> vault_delete(const VaultIdentity& vault) {
  auto deleted = platform::credential_delete(vault.service, vault.user);
  if (!deleted) return std::unexpected(StoreError{std::move(deleted.error().message)});
  return {};
}

std::expected<std::optional<SharedRecord>, StoreError> read_shared_record(
    const SigninClient& client) {
  auto text = platform::credential_read(client.vault.service, client.vault.user);
  if (!text) return std::unexpected(StoreError{std::move(text.error().message)});
  if (!*text) return std::optional<SharedRecord>();
  return parse_shared_record(**text);
}

}  // namespace shared_signin
