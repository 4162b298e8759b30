/*
 * Carries out a page's requests to control its window, open another window in this process or
 * start a second process. Both opening commands go through one host test that hands back parsed
 * addresses, so what gets opened is the serialised form of what was compared, not the caller's
 * text. Sizes are clamped and labels filtered before they reach the framework. Success is a null
 * reply, and a reported failure is a text.
 */
#include "src/main/windows/window_commands.h"

#include <algorithm>
#include <array>
#include <utility>

#include "bridge/bridge_script.h"
#include "platform/process.h"
#include "platform/system.h"
#include "src/main/startup/js_literal.h"
#include "src/text/path_text.h"
#include "weburl/url.h"

namespace ombel::windows {
namespace {

using ombel::startup::js_string_literal;

constexpr std::string_view default_window_label = "ombel-game";
constexpr std::size_t max_label_length = 48;

enum class AddressFault { no_panel_address, bad_address, foreign_host };

struct CheckedAddress {
  weburl::Url panel;
  weburl::Url address;
};

// The same-host rule of both open commands: https, with the panel's host
// (ports, user information, path, query and fragment aside).
std::expected<CheckedAddress, AddressFault> same_host_address(std::string_view panel_url,
                                                              std::string_view url) {
  // The panel address is parsed first, so a missing or malformed one refuses every request,
  // whatever address was asked for.
  auto panel = weburl::parse(panel_url);
  if (!panel) return std::unexpected(AddressFault::no_panel_address);
  auto address = weburl::parse(url);
  if (!address) return std::unexpected(AddressFault::bad_address);
  if (address->scheme() != "https" || !address->has_host() || !panel->has_host() ||
      address->hostname() != panel->hostname()) {
    return std::unexpected(AddressFault::foreign_host);
  }
  return CheckedAddress{std::move(*panel), std::move(*address)};
}

framework::Reply answer(const framework::Status& status) {
  if (!status) return std::unexpected(status.error());
  return nullptr;
}

}  // namespace

std::optional<WindowCtlOp> parse_window_ctl_op(std::string_view op) {
  static constexpr std::array<std::pair<std::string_view, WindowCtlOp>, 7> ops{{
      {"size", WindowCtlOp::size},
      {"close", WindowCtlOp::close},
      {"front", WindowCtlOp::front},
      {"framed", WindowCtlOp::framed},
      {"frameless", WindowCtlOp::frameless},
      {"maximize", WindowCtlOp::maximize},
      {"fullscreen", WindowCtlOp::fullscreen},
  }};
  for (const auto& [name, value] : ops) {
    if (name == op) return value;
  }
  return std::nullopt;
}

framework::LogicalSize clamp_size(const SizeRules& rules, std::optional<double> width,
                                  std::optional<double> height) {
  // The fallback stands in only for an absent value, not for one out of range: under
  // window_ctl_size_rules a width of 100 becomes 320, 10000 becomes 7680, and none becomes 1280.
  auto bound = [](const SizeBounds& b, std::optional<double> value) {
    return std::min(std::max(value.value_or(b.fallback), b.lower), b.upper);
  };
  return {bound(rules.width, width), bound(rules.height, height)};
}

std::string sanitize_window_label(std::optional<std::string_view> label) {
  std::string out;
  for (char c : label.value_or(default_window_label)) {
    // The limit counts kept characters, not input ones, so dropped characters use up none of the
    // 48: "my game!" gives "mygame".
    if (out.size() == max_label_length) break;
    const bool passes = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (passes) out.push_back(c);
  }
  // Reached for an empty label and for one made only of dropped bytes, such as a name in Persian
  // script.
  if (out.empty()) return std::string(default_window_label);
  return out;
}

std::string default_window_title(std::optional<std::string> title) {
  // Only an absent title gets the default; an empty one is kept as given.
  if (title) return std::move(*title);
  return std::string(default_window_title_text);
}

std::string window_init_script(std::string_view panel_url) {
  // The address is assigned before the bridge script's text, so the global already exists when the
  // bridge code runs. Quoting it as a literal keeps its characters from ending the statement.
  std::string script = "window.__OB_PANEL_URL=";
  script += js_string_literal(panel_url);
  script += ";\n";
  script += bridge::bridge_script();
  return script;
}

framework::Reply ombel_window_ctl(framework::Window& window, std::string_view op,
                                  std::optional<double> width, std::optional<double> height) {
  const auto parsed = parse_window_ctl_op(op);
  if (!parsed) return std::unexpected(std::string("ombel_window_ctl: unknown op"));
  switch (*parsed) {
    case WindowCtlOp::size: {
      // Full screen and maximised states are left before resizing, so the size is asked of a
      // restored window, and centring comes last so that it works with the new size. Only a failed
      // resize is reported; the other three results are dropped.
      const auto size = clamp_size(window_ctl_size_rules, width, height);
      (void)window.set_fullscreen(false);
      (void)window.unmaximize();
      if (auto set = window.set_inner_size(size.width, size.height); !set) {
        return std::unexpected(set.error());
      }
      (void)window.center();
      return nullptr;
    }
    case WindowCtlOp::close:
      return answer(window.close());
    case WindowCtlOp::front:
      (void)window.show();
      // The window is shown before it is focused, and only the outcome of the focus call reaches
      // the page.
      return answer(window.set_focus());
    case WindowCtlOp::framed:
      return answer(window.set_decorations(true));
    case WindowCtlOp::frameless:
      return answer(window.set_decorations(false));
    case WindowCtlOp::maximize:
      return answer(window.maximize());
    case WindowCtlOp::fullscreen:
      return answer(window.set_fullscreen(true));
  }
  // Each operation returns inside the switch; this keeps a reply on the path the compiler still
  // sees after it.
  return std::unexpected(std::string("ombel_window_ctl: unknown op"));
}

framework::Reply ombel_open_window(framework::App& app, std::string_view panel_url,
                                   std::string_view url, std::optional<double> width,
                                   std::optional<double> height, std::optional<std::string> label,
                                   std::optional<std::string> title) {
  auto checked = same_host_address(panel_url, url);
  if (!checked) {
    switch (checked.error()) {
      case AddressFault::no_panel_address:
        return std::unexpected(std::string("ombel_open_window: no panel address"));
      case AddressFault::bad_address:
        return std::unexpected(std::string("ombel_open_window: bad address"));
      case AddressFault::foreign_host:
        return std::unexpected(std::string("ombel_open_window: foreign host refused"));
    }
  }
  // The filtered label is both the lookup key and the new window's label, so "a b" and "ab" name
  // the same window. Requests without a label all share the default one.
  const std::string window_label = sanitize_window_label(label);

  // A window found without a web view does not count as existing, and the code goes on to create
  // one.
  if (auto existing = app.get_window(window_label); existing && existing->webview()) {
    // Only brought forward: the request's address, size and title are not applied.
    (void)existing->show();
    (void)existing->set_focus();
    return nullptr;
  }

  // Both addresses come from the checked pair: the requested one is loaded, and the panel's goes
  // into the start script. The size uses the rules for opened windows, whose lower bounds of 480
  // by 360 are higher than those for resizing.
  auto created = app.create_window(framework::WindowSettings{
      .label = window_label,
      .url = framework::WindowUrl::external(checked->address.href()),
      .title = default_window_title(std::move(title)),
      .inner_size = clamp_size(open_window_size_rules, width, height),
      .focused = true,
      .init_script = window_init_script(checked->panel.href()),
  });
  // Only creation can fail the command from here; a window that cannot take focus still counts as
  // opened.
  if (!created) return std::unexpected(created.error());
  (void)(*created)->set_focus();
  return nullptr;
}

std::expected<void, std::string> launch_app_window(std::string_view address) {
  auto exe = platform::current_exe();
  if (!exe) return std::unexpected(exe.error());
  // The address travels as a single element of the argument list, and the child shares this
  // process's standard streams.
  return platform::spawn_detached(platform::ProcessRequest{
      .program = text::argument_of_path(*exe),
      .args = {std::string(address)},
      .stdin_mode = platform::Stdio::inherit,
      .stdout_mode = platform::Stdio::inherit,
      .stderr_mode = platform::Stdio::inherit,
  });
}

framework::Reply ombel_open_app_window(std::string_view panel_url, std::string_view url,
                                       const AppWindowLauncher& launch) {
  auto checked = same_host_address(panel_url, url);
  if (!checked) {
    switch (checked.error()) {
      case AddressFault::no_panel_address:
        return std::unexpected(std::string("ombel_open_app_window: no panel address"));
      case AddressFault::bad_address:
        return std::unexpected(std::string("bad address"));
      case AddressFault::foreign_host:
        return std::unexpected(std::string("foreign host refused"));
    }
  }
  // The launcher is a parameter, so the process start can be replaced by the caller. A null reply
  // says that the launcher reported success, not that the new process has shown a window.
  if (auto started = launch(checked->address.href()); !started) {
    return std::unexpected(started.error());
  }
  return nullptr;
}

}  // namespace ombel::windows
