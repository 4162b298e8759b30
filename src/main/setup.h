// The setup step: runs once on the event-loop thread when the loop is ready,
// before any window exists, and creates the main window.
#pragma once

#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/status.h"
#include "framework/window_settings.h"
#include "src/main/startup/boot_language.h"

namespace ombel {

// What start-up hands to the setup step.
struct SetupArgs {
  std::string title;
  std::string start_url;
};

// Only an address whose first four bytes are "http" (lower case) is opened as
// a web address; anything else gets the local placeholder page.
bool begins_with_http(std::string_view address);

// The main window's first page for `first_address`: the parsed web address, or
// the local "index.html". A web address that does not parse is fatal.
framework::WindowUrl window_address(std::string_view first_address);

// The page globals window.__OB_PANEL_URL and window.__OB_BOOT_LANG, then the
// bridge script unchanged.
std::string main_window_init_script(std::string_view start_url, std::string_view boot_language,
                                    std::string_view bridge_script);

framework::WindowSettings main_window_settings(framework::WindowUrl url, std::string title,
                                               std::string init_script);

// Registers the download slots, runs the start-up sign-in, reads the
// installer's language and creates the main window. Fails only when the main
// window cannot be built.
framework::Status setup_app(const framework::AppHandle& app, const SetupArgs& args,
                            const startup::BootLanguageSource& settings);

}  // namespace ombel
