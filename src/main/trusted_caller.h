// Commands that answer only the application's own panel page in its own main
// window, whatever else the permission manifest admits.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/reply.h"
#include "framework/window.h"

namespace ombel {

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view gate_refused_text = "gate: not the application's own page";
inline constexpr std::string_view ready_refused_text = "ready: not the application's own page";

// True when `window` is the main window and its web view's current top-level
// address is https on the compiled-in panel address's host (port, path, query
// and fragment not compared). Every failure to read or parse is false.
bool is_trusted_caller(const framework::WindowHandle& window);

// ombel_gate_open / ombel_gate_show(window) -> null; shows the window.
framework::Reply ombel_gate_open(const framework::WindowHandle& window);
framework::Reply ombel_gate_show(const framework::WindowHandle& window);
// ombel_app_ready(window) -> null; only the check.
framework::Reply ombel_app_ready(const framework::WindowHandle& window);

}  // namespace ombel
