// Silent install of an app-store download through cmd's "start /wait".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/reply.h"
#include "platform/process.h"
#include "src/main/downloads/slot.h"
#include "src/pulvik/blocking_work.h"

namespace pulvik {

// {"exit": code}, the code read as a signed 32-bit number.
nlohmann::json install_result(std::int32_t exit_code);

// The cmd line that installs this file silently: msiexec /i ... /qn for .msi, the file itself
// with /S otherwise.
platform::ProcessRequest silent_installer_start(const std::filesystem::path& path);

// Takes the download out of the slot and gives its path when the file on disk is complete;
// an incomplete file is deleted.
std::expected<std::filesystem::path, std::string> take_complete_download(
    ombel::downloads::PulvikSlot& slot);

// Blocking: runs the installer, waits for it and deletes the file once it has run, unless a
// newer download in the slot has taken that path meanwhile. The kind is accepted for the page's
// sake and changes nothing.
framework::Reply run_installer(ombel::downloads::PulvikSlot& slot,
                               const std::filesystem::path& path, std::string_view kind);

// ombel_pulvik_install(slot, "kind"?) -> {"exit": code}, given to `answer`; the installer runs
// on the blocking pool.
void ombel_pulvik_install(ombel::downloads::PulvikSlot& slot, std::optional<std::string> kind,
                          const SpawnBlocking& spawn_blocking, framework::ReplySink answer);

}  // namespace pulvik
