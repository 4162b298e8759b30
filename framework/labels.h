// Window labels: unique names of ASCII letters, digits, "-", "/", ":" and "_".
#pragma once

#include <string_view>

#include "framework/status.h"

namespace framework {

Status check_window_label(std::string_view label);
std::string label_taken_text(std::string_view label);

}  // namespace framework
