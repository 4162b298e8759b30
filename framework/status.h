// The result of an operation that gives nothing back but may fail with a text.
#pragma once

#include <expected>
#include <string>

namespace framework {

using Status = std::expected<void, std::string>;

}  // namespace framework
