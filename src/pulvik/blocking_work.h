// How a pooled command hands its blocking part to the runtime's blocking pool.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

using BlockingWork = std::function<std::expected<nlohmann::json, std::string>()>;

// Runs the work on the blocking pool and awaits it; when the work never ran (the pool was shut
// down) the answer is the runtime's text for that failure.
using RunBlocking = std::function<std::expected<nlohmann::json, std::string>(BlockingWork work)>;
