// `RemoteDesktopInfo`: the engine's state as the page sees it.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace remote {

// {"installed": false}: there is no engine to ask.
nlohmann::json not_installed_info();

// The first line of the engine's `--ombel-info` output that starts with "{",
// parsed as a JSON object (an empty one when it does not parse), with
// "installed" true, and "id" null unless "service" is the JSON value true.
nlohmann::json remote_desktop_info(std::string_view engine_output);

}  // namespace remote
