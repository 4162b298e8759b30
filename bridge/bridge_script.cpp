/*
 * Hands out the generated script text without copying it.
 */
#include "bridge/bridge_script.h"

#include "generated/bridge_script.h"

namespace bridge {

std::string_view bridge_script() { return generated::bridge_script; }

}  // namespace bridge
