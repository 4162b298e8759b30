// Reads a command's parameters from its call, one at a time, with the texts
// the page sees when one cannot be read.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/invoke.h"

namespace framework {

template <class T>
using Arg = std::expected<T, std::string>;

class ArgReader {
 public:
  explicit ArgReader(const Invoke& invoke) : invoke_(invoke) {}

  Arg<std::string> required_string(std::string_view key) const;
  Arg<std::optional<std::string>> optional_string(std::string_view key) const;
  Arg<std::optional<float>> optional_f32(std::string_view key) const;
  Arg<std::optional<double>> optional_f64(std::string_view key) const;
  // Only a non-negative whole number.
  Arg<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  // Any JSON value, absent when missing (null stays null).
  Arg<std::optional<nlohmann::json>> optional_value(std::string_view key) const;
  Arg<nlohmann::json> required_value(std::string_view key) const;

  Arg<WindowHandle> window() const;
  Arg<AppHandle> app() const;
  // A value of the application's state registry; `key` names the parameter.
  template <class T>
  Arg<std::shared_ptr<T>> state(std::string_view key) const {
    if (invoke_.app) {
      if (auto value = invoke_.app->state<T>()) return value;
    }
    return std::unexpected(state_missing_text(key));
  }

  // "invalid args `key` for command `name`: " + detail.
  std::string invalid_args_text(std::string_view key, std::string_view detail) const;

  // The text under `key` where it stands in the call, with required_string's errors.
  Arg<const std::string*> required_string_in_call(std::string_view key) const;

 private:
  // The value under `key`; null when absent; an error for a bytes body.
  Arg<const nlohmann::json*> lookup(std::string_view key) const;
  std::string state_missing_text(std::string_view key) const;

  const Invoke& invoke_;
};

// required_string, with the text moved out of the call instead of copied: for the 2 MiB texts of
// the chunk commands. Read it last, as nothing reads it after.
Arg<std::string> take_required_string(Invoke& invoke, std::string_view key);

// The JSON reader's wording, kept apart for its tests.
namespace arg_text {
// "invalid type: string \"x\", expected f32"
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
// How the reader names a value it did not expect: "string \"x\"", "integer `5`",
// "floating point `1.5`", "boolean `true`", "null", "sequence", "map".
std::string unexpected(const nlohmann::json& found);
// A double as the reader prints it: shortest round trip, never an exponent,
// always a decimal point.
std::string float_text(double value);
// A text in double quotes with the reader's escapes.
std::string quote_text(std::string_view text);
}  // namespace arg_text

}  // namespace framework
