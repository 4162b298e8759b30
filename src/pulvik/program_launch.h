// Starting an installed program of the platform through explorer.exe.
#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/reply.h"
#include "platform/files.h"
#include "src/pulvik/host_platform.h"

namespace pulvik {

// The full path of the listing's next entry whose lower-cased name ends in ".exe" and does not
// begin with "unins", or nothing when the listing is exhausted.
std::optional<std::filesystem::path> next_program_exe(platform::FolderListing& listing);

// Path order: component by component, each compared by its bytes.
bool program_path_less(std::string_view a, std::string_view b, HostPlatform host = kHostPlatform);

// ombel_pulvik_launch("path") -> null once explorer.exe has the program (a file, or the first
// program in a folder).
framework::Reply ombel_pulvik_launch(std::string_view path);

}  // namespace pulvik
