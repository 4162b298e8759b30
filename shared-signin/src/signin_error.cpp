/*
 * Maps an error's kind to its fixed token; Other leaves the switch and returns the text the error
 * carries.
 */
#include "shared-signin/src/signin_error.h"

namespace shared_signin {

std::string signin_error_token(const SigninError& error) {
  switch (error.kind) {
    case SigninError::Kind::Busy:
      return "busy";
    case SigninError::Kind::Refused:
      return "refused";
    case SigninError::Kind::NoVault:
      return "no-vault";
    case SigninError::Kind::Other:
      break;
  }
  return error.text;
}

}  // namespace shared_signin
