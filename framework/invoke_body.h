// The arguments of a page command call.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <variant>
#include <vector>

namespace framework {

// A JSON object keyed by argument name, or a raw byte body (an ArrayBuffer or typed array
// passed as the arguments).
using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

}  // namespace framework
