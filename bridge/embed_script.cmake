# Turns bridge.js into the final page script: fills in the build's web domain
# and host, then writes the script (for the node tests) and a C++ header that
# holds it as a raw string (for the program).
#
#   cmake -DSOURCE=bridge.js -DSCRIPT_OUT=... -DHEADER_OUT=...
#         -DWEB_DOMAIN=... -DWEB_HOST=... -P embed_script.cmake

# The values land inside script string literals and a regular expression: only
# host-name characters may pass.
foreach(setting WEB_DOMAIN WEB_HOST)
  if(NOT "${${setting}}" MATCHES "^[A-Za-z0-9.-]+$")
    message(FATAL_ERROR "bridge script: ${setting} \"${${setting}}\" is not a plain host name")
  endif()
endforeach()

file(READ "${SOURCE}" script)
string(REPLACE "__OMBEL_WEB_DOMAIN__" "${WEB_DOMAIN}" script "${script}")
string(REPLACE "__OMBEL_WEB_HOST__" "${WEB_HOST}" script "${script}")
string(REGEX MATCH "__OMBEL_WEB_[A-Z_]+__" leftover "${script}")
if(leftover)
  message(FATAL_ERROR "bridge script: no build value for the placeholder ${leftover}")
endif()

set(delimiter "ombel_bridge_js")
string(FIND "${script}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "bridge script: the text contains the raw-string end \")${delimiter}\"")
endif()

file(WRITE "${SCRIPT_OUT}" "${script}")
file(WRITE "${HEADER_OUT}" "// Generated from bridge/bridge.js by bridge/embed_script.cmake.
#pragma once

#include <string_view>

namespace bridge::generated {

inline constexpr std::string_view bridge_script = R\"${delimiter}(${script})${delimiter}\";

}  // namespace bridge::generated
")
