// The remote-desktop page commands. Each runs as a blocking task: it waits for
// PowerShell or the engine on the worker that runs it.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/reply.h"
#include "src/remote/engine.h"

namespace remote {

// What the commands depend on besides their parameters: the built-in panel
// address (which decides whether this is the remote-desktop build) and where
// to look for the engine.
struct RemoteEnv {
  std::string panel_url;
  EngineSearchPlaces places = {};
};

// The program's own: its compiled-in panel address and this process's places,
// read at the time of the call so that an engine installed later is found.
RemoteEnv program_remote_env();

// Each answers null or an object on success and a failure text otherwise;
// "not the remote-desktop app" comes first in every one of them.
// ombel_rd_start(env) -> null | "engine not installed" | system error text
framework::Reply ombel_rd_start(const RemoteEnv& env);
// ombel_rd_set_password(env, password) -> null | "bad password" | "engine not installed" | ...
framework::Reply ombel_rd_set_password(const RemoteEnv& env, std::string_view password);
// ombel_rd_new_password(env) -> null | "engine not installed" | system error text
framework::Reply ombel_rd_new_password(const RemoteEnv& env);
// ombel_rd_info(env) -> RemoteDesktopInfo object | system error text
framework::Reply ombel_rd_info(const RemoteEnv& env);

}  // namespace remote
