// Where the platform's desktop programs of one user keep the device lock and sign-out marker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace shared_signin {

// The 32-bit hash of HOME's bytes that names the user's folder (FNV-1a style, 0x84222325 seed).
std::uint32_t home_hash(std::string_view home);

// The sign-in directory: OMBEL_SIGNIN_DIR when set and not empty, else
// (XDG_RUNTIME_DIR or the temporary folder) / "ombel-signin-XXXXXXXX" from HOME's hash.
std::filesystem::path signin_dir();

}  // namespace shared_signin
