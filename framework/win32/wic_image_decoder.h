// PNG and ICO decoding through the Windows Imaging Component, with the answers and texts
// of the Linux side; needs no window and runs on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "framework/image.h"

namespace framework::win32 {

inline constexpr std::string_view unsupported_image_text =
    "unsupported image format: only PNG and ICO images can be read";

std::expected<Image, std::string> decode_image_bytes(std::span<const std::uint8_t> bytes);

}  // namespace framework::win32
