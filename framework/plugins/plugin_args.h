// Argument kinds the command groups share beyond the reader's own: ids,
// flags, lists, bytes and the window a command is about.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/args.h"
#include "framework/resources.h"

namespace framework::plugin_args {

Arg<std::uint64_t> required_u64(const ArgReader& args, std::string_view command,
                                std::string_view key);
Arg<ResourceId> required_rid(const ArgReader& args, std::string_view command,
                             std::string_view key = "rid");
Arg<std::optional<bool>> optional_bool(const ArgReader& args, std::string_view key);
Arg<bool> required_bool(const ArgReader& args, std::string_view command, std::string_view key);
Arg<std::vector<std::string>> required_strings(const ArgReader& args, std::string_view key);
// A list of numbers from 0 to 255.
Arg<std::vector<std::uint8_t>> required_bytes(const ArgReader& args, std::string_view key);
// The window named by the optional "label" argument, else the calling one.
Arg<WindowHandle> target_window(const ArgReader& args, const Invoke& invoke);
// The web view named by the optional "label" argument, else the calling one.
Arg<WebviewHandle> target_webview(const ArgReader& args, const Invoke& invoke);

// "window not found: LABEL", "webview not found: LABEL".
std::string window_not_found_text(std::string_view label);
std::string webview_not_found_text(std::string_view label);

}  // namespace framework::plugin_args
