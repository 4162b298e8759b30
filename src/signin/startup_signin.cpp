#include "src/signin/startup_signin.h"

#include <utility>

#include "shared-signin/src/device_lock.h"
#include "shared-signin/src/net/signin_requests.h"
#include "shared-signin/src/shared_record.h"
#include "shared-signin/src/signin_dir.h"
#include "shared-signin/src/signout_marker.h"
#include "shared-signin/src/url/handoff_url.h"
#include "shared-signin/src/vault.h"
#include "src/signin/signin_client_for.h"
#include "src/signin/signin_log.h"
#include "src/signin/signin_switch.h"

namespace signin {
namespace {

using shared_signin::NetError;
using shared_signin::SigninClient;

// A refused credential is dead for every program: drop it so the next start asks afresh.
StartReason refused(const SigninClient& client, const shared_signin::DeviceLock& lock) {
  // A lost lock may belong to a holder that has just stored a fresh record.
  if (!shared_signin::device_lock_still_held(lock)) return StartReason::Busy;
  (void)shared_signin::vault_delete(client.vault);
  return StartReason::Refused;
}

// The steps between taking and releasing the lock.
std::expected<std::string, StartReason> hand_off(const SigninClient& client,
                                                 const shared_signin::DeviceLock& lock,
                                                 std::string_view start_url) {
  auto stored = shared_signin::read_shared_record(client);
  if (!stored) return std::unexpected(StartReason::NoVault);
  if (!*stored) return std::unexpected(StartReason::NoRecord);
  const shared_signin::SharedRecord& record = **stored;

  auto session = shared_signin::refresh_session(client, record.refresh_token);
  if (!session) {
    if (session.error() == NetError::Refused) return std::unexpected(refused(client, lock));
    return std::unexpected(StartReason::Offline);
  }
  const auto rotated = shared_signin::shared_record_new(record.user_id, session->refresh_token);
  if (!rotated) return std::unexpected(StartReason::NoVault);
  if (!shared_signin::device_lock_still_held(lock)) return std::unexpected(StartReason::Busy);
  if (!shared_signin::vault_write(client.vault, shared_signin::shared_record_to_json(*rotated))) {
    return std::unexpected(StartReason::NoVault);
  }
  // The new access token serves only this request and is never kept.
  auto ticket = shared_signin::mint_ticket(client, session->access_token);
  if (!ticket) {
    if (ticket.error() == NetError::Refused) return std::unexpected(refused(client, lock));
    return std::unexpected(StartReason::Offline);
  }
  return shared_signin::session_url(*ticket, shared_signin::normalize_next_path(start_url));
}

}  // namespace

std::string_view start_reason_text(StartReason reason) {
  switch (reason) {
    case StartReason::NoRecord:
      return "no-record";
    case StartReason::Refused:
      return "refused";
    case StartReason::Offline:
      return "offline";
    case StartReason::Busy:
      return "busy";
    case StartReason::NoVault:
      break;
  }
  return "no-vault";
}

std::expected<std::string, StartReason> shared_signin_start(
    std::string_view start_url, const shared_signin::HttpTestOptions& net) {
  const SigninClient client = signin_client_for(shared_signin::signin_dir(), net);
  // A sign-out from before this start is never acted on by this process.
  LAST_SIGNED_OUT_AT.exchange(shared_signin::read_signed_out_at(client.dir));
  auto lock = shared_signin::acquire_device_lock(client.dir, client.lock_timeout);
  if (!lock) return std::unexpected(StartReason::Busy);
  auto address = hand_off(client, *lock, start_url);
  shared_signin::release_device_lock(*lock);
  return address;
}

std::optional<std::string> start_shared_signin(std::string_view start_url,
                                               const shared_signin::HttpTestOptions& net) {
  if (!shared_signin_enabled()) {
    signin_log("start: off");
    return std::nullopt;
  }
  auto address = shared_signin_start(start_url, net);
  if (!address) {
    std::string line = "start: own sign-in (";
    line += start_reason_text(address.error());
    line += ')';
    signin_log(line);
    return std::nullopt;
  }
  signin_log("start: shared session \u2192 ticket hand-off");
  return std::move(*address);
}

}  // namespace signin
