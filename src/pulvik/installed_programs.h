// The platform's programs as Windows lists them in its uninstall entries.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "framework/reply.h"
#include "src/pulvik/blocking_work.h"
#include "src/pulvik/host_platform.h"

namespace pulvik {

// One line of PowerShell: the uninstall entries whose publisher or key name holds the platform's
// name, as a compact JSON list of {key, name, version, location, icon}.
extern const std::string_view kInstalledProgramsScript;

// The folder part of a path (its last component removed); none for an empty text or a bare
// root.
std::optional<std::string_view> parent_folder(std::string_view path, HostPlatform host);

// An entry without an install location gets the folder of its icon.
nlohmann::json fill_install_location(nlohmann::json entry, HostPlatform host = kHostPlatform);

// PowerShell's standard output as the list of entries; anything unreadable gives [].
nlohmann::json parse_installed_programs(std::string_view output, HostPlatform host = kHostPlatform);

// Blocking: runs the script hidden and reads its list; never fails.
nlohmann::json query_installed_programs(HostPlatform host = kHostPlatform);

// ombel_pulvik_installed() -> [InstalledProgram], given to `answer`; the query runs on the
// blocking pool.
void ombel_pulvik_installed(const SpawnBlocking& spawn_blocking, framework::ReplySink answer);

}  // namespace pulvik
