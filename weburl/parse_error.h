// The one error type of URL parsing: a short text saying what was wrong.
#pragma once

#include <string>

namespace weburl {

struct ParseError {
  std::string message;
};

}  // namespace weburl
