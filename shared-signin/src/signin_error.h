// The failure of a shared sign-in operation, as the shell shows it.
#pragma once

#include <string>

namespace shared_signin {

struct SigninError {
  enum class Kind { Busy, Refused, NoVault, Other };
  Kind kind;
  std::string text;  // for Other only: one of the program's own fixed texts

  static SigninError busy() { return {Kind::Busy, {}}; }
  static SigninError refused() { return {Kind::Refused, {}}; }
  static SigninError no_vault() { return {Kind::NoVault, {}}; }
  static SigninError other(std::string text) { return {Kind::Other, std::move(text)}; }
  bool operator==(const SigninError&) const = default;
};

// "busy", "refused", "no-vault", or the text an Other carries.
std::string signin_error_token(const SigninError& error);

}  // namespace shared_signin
