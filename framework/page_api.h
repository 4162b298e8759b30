// The page API script, embedded at build time from framework/page-api/.
#pragma once

#include <string>
#include <string_view>

namespace framework {

// The script as built, with its two placeholders still in it.
std::string_view page_api_script();

// Placeholders that the web view fills in: the message handler's name and the
// web view's channel key.
inline constexpr std::string_view page_api_channel_name_placeholder = "__SHELL_CHANNEL_NAME__";
inline constexpr std::string_view page_api_channel_key_placeholder = "__SHELL_CHANNEL_KEY__";

// `script` with every placeholder replaced. Both values are ours (an
// identifier and hex digits), so they need no quoting.
std::string fill_page_api_script(std::string_view script, std::string_view channel_name,
                                 std::string_view channel_key);

}  // namespace framework
