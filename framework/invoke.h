// One page command call as the framework hands it to a handler.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "framework/app.h"
#include "framework/invoke_body.h"
#include "framework/reply.h"
#include "framework/window.h"

namespace framework {

struct CommandGrant;

struct Invoke {
  AppHandle app{};
  WebviewHandle webview{};
  std::string command{};
  InvokeBody body = nlohmann::json::object();
  // The grants that admitted this call.
  std::vector<const CommandGrant*> grants{};
  Responder responder{};

  WindowHandle window() const { return webview ? webview->window() : nullptr; }
  bool has_bytes() const { return std::holds_alternative<std::vector<std::uint8_t>>(body); }
  // Null for a bytes body.
  const nlohmann::json* json() const { return std::get_if<nlohmann::json>(&body); }
  const std::vector<std::uint8_t>* bytes() const {
    return std::get_if<std::vector<std::uint8_t>>(&body);
  }

  bool resolve(nlohmann::json value) const { return responder.resolve(std::move(value)); }
  bool reject(std::string text) const { return responder.reject(std::move(text)); }
  bool respond(Reply reply) const { return responder.respond(std::move(reply)); }
};

}  // namespace framework
