// The page's window commands: control of the calling window, further windows
// of this process on the panel's host, and a second process of the shell.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/reply.h"
#include "framework/window.h"
#include "framework/window_settings.h"

namespace ombel::windows {

enum class WindowCtlOp { size, close, front, framed, frameless, maximize, fullscreen };

// Exact, case-sensitive match of the page's "op".
std::optional<WindowCtlOp> parse_window_ctl_op(std::string_view op);

struct SizeBounds {
  double fallback = 0;
  double lower = 0;
  double upper = 0;
};
struct SizeRules {
  SizeBounds width{};
  SizeBounds height{};
};
inline constexpr SizeRules window_ctl_size_rules{{1280, 320, 7680}, {800, 240, 4320}};
inline constexpr SizeRules open_window_size_rules{{1280, 480, 7680}, {800, 360, 4320}};

// An absent value takes its default; then the lower bound, then the upper one.
framework::LogicalSize clamp_size(const SizeRules& rules, std::optional<double> width,
                                  std::optional<double> height);

// Keeps ASCII letters, digits, "_" and "-", at most 48 of them; "ombel-game"
// when nothing is left (or nothing was given).
std::string sanitize_window_label(std::optional<std::string_view> label);

inline constexpr std::string_view default_window_title_text = "امبلک";
std::string default_window_title(std::optional<std::string> title);

// The initialisation script of a further window: the panel address as
// `window.__OB_PANEL_URL`, then the bridge script.
std::string window_init_script(std::string_view panel_url);

// ombel_window_ctl(window, "op", "width"?, "height"?) -> null
framework::Reply ombel_window_ctl(framework::Window& window, std::string_view op,
                                  std::optional<double> width, std::optional<double> height);

// ombel_open_window(app, "url", "width"?, "height"?, "label"?, "title"?) -> null
// `panel_url` is the built-in panel address (PANEL_URL), the host reference.
framework::Reply ombel_open_window(framework::App& app, std::string_view panel_url,
                                   std::string_view url, std::optional<double> width,
                                   std::optional<double> height, std::optional<std::string> label,
                                   std::optional<std::string> title);

// Starts the shell's own executable on `address`; the system's error text on
// failure.
using AppWindowLauncher = std::function<std::expected<void, std::string>(std::string_view address)>;
std::expected<void, std::string> launch_app_window(std::string_view address);

// ombel_open_app_window("url") -> null; the address handed on is the parsed,
// serialised one.
framework::Reply ombel_open_app_window(std::string_view panel_url, std::string_view url,
                                       const AppWindowLauncher& launch = launch_app_window);

}  // namespace ombel::windows
