// A command's answer as one readable text, so a failed expectation shows what came back.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

inline std::string outcome(const std::expected<nlohmann::json, std::string>& answer) {
  return answer ? "ok " + answer->dump() : "error " + answer.error();
}

inline std::string ok(const nlohmann::json& value) { return "ok " + value.dump(); }
inline std::string failure(const std::string& text) { return "error " + text; }
