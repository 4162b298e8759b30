#include "src/main/setup.h"

#include "bridge/bridge_script.h"
#include "src/main/downloads/download_slots.h"
#include "src/main/fatal.h"
#include "src/main/startup/js_literal.h"
#include "src/main/startup/start_address.h"
#include "src/main/trusted_caller.h"
#include "src/main/windows/offline_page.h"
#include "src/signin/signin_switch.h"
#include "src/signin/signout_watch.h"
#include "src/signin/startup_signin.h"
#include "weburl/url.h"

namespace ombel {

using ombel::downloads::PulvikSlot;
using ombel::downloads::UpdateSlot;
using ombel::startup::detect_boot_language;
using ombel::startup::js_string_literal;
using ombel::startup::PANEL_URL;
using ombel::startup::window_title;
using ombel::windows::install_offline_page_hook;
using ombel::windows::OfflinePageContext;

bool begins_with_http(std::string_view address) { return address.starts_with("http"); }

framework::WindowUrl window_address(std::string_view first_address) {
  if (!begins_with_http(first_address)) return framework::WindowUrl::local("index.html");
  auto url = weburl::parse(first_address);
  if (!url) fatal("invalid start address: " + url.error().message);
  return framework::WindowUrl::external(url->href());
}

std::string main_window_init_script(std::string_view start_url, std::string_view boot_language,
                                    std::string_view bridge_script) {
  std::string script = "window.__OB_PANEL_URL=";
  script += js_string_literal(start_url);
  script += ";\nwindow.__OB_BOOT_LANG=";
  script += js_string_literal(boot_language);
  script += ";\n";
  script += bridge_script;
  return script;
}

framework::WindowSettings main_window_settings(framework::WindowUrl url, std::string title,
                                               std::string init_script) {
  return {
      .label = std::string(main_window_label),
      .url = std::move(url),
      .title = std::move(title),
      .inner_size = {1280, 800},
      .min_inner_size = framework::LogicalSize{480, 360},
      .maximized = true,
      .drag_drop = false,
      .init_script = std::move(init_script),
      .init_script_frames = framework::ScriptFrames::main_frame_only,
  };
}

framework::Status setup_app(const framework::AppHandle& app, const SetupArgs& args,
                            const startup::BootLanguageSource& settings) {
  app->manage<UpdateSlot>();
  app->manage<PulvikSlot>();

  // The hand-off runs beside the engine's warm-up, which no page sees; the event loop waits
  // for both. The first page, hand-off address or start address, is on the panel's host.
  std::optional<std::string> handoff;
  const auto panel = weburl::parse(PANEL_URL);
  app->warm_up_engine({.first_host = panel ? panel->hostname() : std::string()},
                      [&] { handoff = signin::start_shared_signin(args.start_url); });
  const std::string first_address = handoff.value_or(args.start_url);
  framework::WindowUrl url = window_address(first_address);
  const std::string boot_language = detect_boot_language(settings);
  // The page global keeps the start address, never a sign-in hand-off address.
  std::string script =
      main_window_init_script(args.start_url, boot_language, bridge::bridge_script());

  auto window =
      app->create_window(main_window_settings(std::move(url), args.title, std::move(script)));
  if (!window) return std::unexpected(window.error());

  if (begins_with_http(args.start_url)) {
    // A window that cannot take the hook still works, with the engine's own
    // error page.
    (void)(*window)->with_native(
        [context = OfflinePageContext{.title = window_title(), .start_url = args.start_url}](
            framework::NativeWebview& webview) { install_offline_page_hook(context, webview); });
  }

  // Asked afresh: the switch may have changed since the hand-off.
  if (signin::shared_signin_enabled()) signin::start_signout_watch(*window, args.start_url);
  return {};
}

}  // namespace ombel
