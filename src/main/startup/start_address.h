// The start address and the main window's title, chosen once at start-up.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ombel::startup {

// The compiled-in panel address: the default start address and the reference
// host of every same-host check.
extern const std::string_view PANEL_URL;

// `args` is the whole command line, the program path first. Only the second
// entry is considered: it wins when it parses as an https URL on the panel's
// host (ports not compared), and is then kept exactly as typed.
std::string choose_start_url(std::span<const std::string> args);

// "ساعتِ جهانی" for a Persian UI language (primary id 0x29), else "World Clock".
std::string window_title(std::uint16_t ui_language);
std::string window_title();  // for the user's UI language

}  // namespace ombel::startup
