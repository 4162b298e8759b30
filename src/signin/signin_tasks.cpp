#include "src/signin/signin_tasks.h"

#include <optional>
#include <string_view>
#include <utility>

#include "shared-signin/src/device_lock.h"
#include "shared-signin/src/net/signin_requests.h"
#include "shared-signin/src/shared_record.h"
#include "shared-signin/src/sign_out_everywhere.h"
#include "shared-signin/src/text.h"
#include "shared-signin/src/vault.h"
#include "src/signin/signin_client_for.h"
#include "src/signin/signin_log.h"

namespace signin {
namespace {

using shared_signin::SigninClient;
using shared_signin::SigninError;

// Exchanges `ticket` and stores the record it stands for, while `lock` is still this holder's.
std::expected<void, SigninError> store_exchanged(const SigninClient& client,
                                                 const shared_signin::DeviceLock& lock,
                                                 std::string_view ticket) {
  auto session = shared_signin::exchange_ticket(client, ticket);
  if (!session) return std::unexpected(signin_error_from(session.error()));
  const auto record = shared_signin::shared_record_new(session->user_id, session->refresh_token);
  if (!record) return std::unexpected(SigninError::no_vault());
  if (!shared_signin::device_lock_still_held(lock)) return std::unexpected(SigninError::busy());
  if (!shared_signin::vault_write(client.vault, shared_signin::shared_record_to_json(*record))) {
    return std::unexpected(SigninError::no_vault());
  }
  return {};
}

// The common road of mint and adopt: the empty test, the lock around `work`, the log line.
template <class Work>
TaskResult write_record_task(std::string_view name, std::string_view empty_text,
                             const SigninClient& client, std::string_view credential, Work work) {
  std::expected<void, SigninError> outcome;
  if (shared_signin::trim_unicode_whitespace(credential).empty()) {
    outcome = std::unexpected(SigninError::other(std::string(empty_text)));
  } else if (auto lock = shared_signin::acquire_device_lock(client.dir, client.lock_timeout);
             !lock) {
    outcome = std::unexpected(SigninError::busy());
  } else {
    outcome = work(*lock);
    // Released before the log line, so whoever reads the line finds the lock free.
    shared_signin::release_device_lock(*lock);
  }
  std::string line(name);
  line += ": ";
  if (outcome) {
    line += "shared record written";
    signin_log(line);
    return true;
  }
  std::string token = shared_signin::signin_error_token(outcome.error());
  line += token;
  signin_log(line);
  return std::unexpected(std::move(token));
}

}  // namespace

SigninError signin_error_from(shared_signin::NetError error) {
  switch (error) {
    case shared_signin::NetError::Refused:
      return SigninError::refused();
    case shared_signin::NetError::Unavailable:
      return SigninError::other("unavailable");
    case shared_signin::NetError::BadReply:
      break;
  }
  return SigninError::other("bad-reply");
}

TaskResult mint_task(std::filesystem::path dir, std::string access_token,
                     const shared_signin::HttpTestOptions& net) {
  const SigninClient client = signin_client_for(std::move(dir), net);
  return write_record_task(
      "mint", "bad-token", client, access_token,
      [&](const shared_signin::DeviceLock& lock) -> std::expected<void, SigninError> {
        // The token goes out exactly as the page sent it.
        auto ticket = shared_signin::mint_ticket(client, access_token);
        if (!ticket) return std::unexpected(signin_error_from(ticket.error()));
        return store_exchanged(client, lock, *ticket);
      });
}

TaskResult adopt_task(std::filesystem::path dir, std::string ticket,
                      const shared_signin::HttpTestOptions& net) {
  const SigninClient client = signin_client_for(std::move(dir), net);
  return write_record_task(
      "adopt", "bad-ticket", client, ticket,
      [&](const shared_signin::DeviceLock& lock) { return store_exchanged(client, lock, ticket); });
}

TaskResult forget_task(std::filesystem::path dir, const shared_signin::HttpTestOptions& net) {
  const SigninClient client = signin_client_for(std::move(dir), net);
  auto removed = shared_signin::sign_out_everywhere(client);
  if (!removed) {
    std::string token = shared_signin::signin_error_token(removed.error());
    signin_log("forget: " + token);
    return std::unexpected(std::move(token));
  }
  signin_log(*removed ? "forget: record removed" : "forget: no record");
  return *removed;
}

}  // namespace signin
