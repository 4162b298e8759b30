/*
 * Sends the sign-in service's requests through the client's HTTP member and turns the replies it
 * reads into plain strings. The calls that need an answer go through post, which serializes the
 * body, sends it and parses the reply, and then pick out their fields with string_member; a needed
 * field that is missing or not a string ends in BadReply. The sign-out call goes around post
 * because it uses no answer. No state is kept between calls.
 */
#include "shared-signin/src/net/signin_requests.h"

#include <nlohmann/json.hpp>

namespace shared_signin {
namespace {

using nlohmann::json;

// Members come out in ascending byte order (json objects sort their keys).
std::string compact(const json& body) {
  // Without the replace handler, dump throws on bytes that are not UTF-8; with it they go out as
  // U+FFFD.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::expected<json, NetError> post(const SigninClient& client, std::string_view path,
                                   const json& body, std::span<const HttpHeader> headers = {}) {
  auto response = client.net.post_json(path, compact(body), headers, /*read_body=*/true);
  // The client's own error passes through unchanged; a response with a failing status still goes
  // on to read_json_reply.
  if (!response) return std::unexpected(response.error());
  return read_json_reply(*response);
}

// The pointer refers into reply, so callers must copy the text before reply goes away.
const json* string_member(const json& reply, const char* name) {
  if (!reply.is_object()) return nullptr;
  auto it = reply.find(name);
  return it != reply.end() && it->is_string() ? &*it : nullptr;
}

}  // namespace

std::expected<RefreshedSession, NetError> refresh_session(const SigninClient& client,
                                                          std::string_view refresh_token) {
  auto reply = post(client, "/api/auth/refresh", {{"refreshToken", std::string(refresh_token)}});
  if (!reply) return std::unexpected(reply.error());
  const json* token = string_member(*reply, "token");
  const json* rotated = string_member(*reply, "refreshToken");
  // Both tokens or neither: a reply with only the new access token would leave the caller without
  // a replacement for the spent refresh token.
  if (!token || !rotated) return std::unexpected(NetError::BadReply);
  return RefreshedSession{token->get<std::string>(), rotated->get<std::string>()};
}

std::expected<std::string, NetError> mint_ticket(const SigninClient& client,
                                                 std::string_view access_token) {
  const HttpHeader auth{"Authorization", "Bearer " + std::string(access_token)};
  auto reply = post(client, "/api/sso/ticket", {{"panel", "oret-desktop"}}, {&auth, 1});
  if (!reply) return std::unexpected(reply.error());
  const json* ticket = string_member(*reply, "ticket");
  if (!ticket || ticket->get_ref<const std::string&>().size() < 16) {
    return std::unexpected(NetError::BadReply);
  }
  return ticket->get<std::string>();
}

std::expected<ExchangedSession, NetError> exchange_ticket(const SigninClient& client,
                                                          std::string_view ticket) {
  auto reply = post(client, "/api/sso/client-session", {{"ticket", std::string(ticket)}});
  if (!reply) return std::unexpected(reply.error());
  // contains is asked first because operator[] on a non-const object would insert a null "user".
  const json* user = reply->is_object() && reply->contains("user") ? &(*reply)["user"] : nullptr;
  const json* id = user ? string_member(*user, "id") : nullptr;
  const json* token = string_member(*reply, "token");
  const json* refresh = string_member(*reply, "refreshToken");
  if (!id || id->get_ref<const std::string&>().empty() || !token || !refresh) {
    return std::unexpected(NetError::BadReply);
  }
  return ExchangedSession{id->get<std::string>(), token->get<std::string>(),
                          refresh->get<std::string>()};
}

void logout_everywhere(const SigninClient& client, std::string_view refresh_token) {
  const json body = {{"everywhere", true}, {"refreshToken", std::string(refresh_token)}};
  // Only the sending counts; the answer, whatever it is, is left unread.
  [[maybe_unused]] auto ignored = client.net.post_json("/api/auth/logout", compact(body), {},
                                                       /*read_body=*/false);
}

}  // namespace shared_signin
