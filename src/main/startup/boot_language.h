// The language the installer recorded, handed to the panel as
// window.__OB_BOOT_LANG.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace ombel::startup {

struct BootLanguageSource {
  std::string identifier;                // "io.ombel.desktop.timezone"
  std::optional<std::string> publisher;  // none in this build
  std::optional<std::string> product_name;
};

// Runs `reg` and gives its standard output, or nothing when it could not start.
using RegQuery = std::function<std::optional<std::string>(const platform::ProcessRequest&)>;

// The publisher when set, then the identifier's second dot-separated part.
std::vector<std::string> vendor_candidates(const BootLanguageSource& source);

// "fa", "en", "ar" or empty, from the first vendor whose registry value holds a
// language number.
std::string detect_boot_language(const BootLanguageSource& source, const RegQuery& query);
std::string detect_boot_language(const BootLanguageSource& source);

// The language of a Windows language id's primary part: "fa", "en", "ar" or empty.
std::string boot_language_of(std::uint32_t language_id);

}  // namespace ombel::startup
