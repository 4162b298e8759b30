// The file name under which a page's installer download is stored.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace ombel::downloads {

// Keeps the last path component's letters, digits, "-", "." and "_", trims dots at both ends and
// accepts only .exe, .msi, .appimage and .deb (any letter case). Fails with "bad installer name"
// or "unsupported installer kind".
std::expected<std::string, std::string> check_installer_name(std::string_view name);

}  // namespace ombel::downloads
