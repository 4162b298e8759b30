// PNG and ICO decoding through gdk-pixbuf; needs no display.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "framework/image.h"

namespace framework::gtk {

inline constexpr std::string_view unsupported_image_text =
    "unsupported image format: only PNG and ICO images can be read";

std::expected<Image, std::string> decode_image_bytes(std::span<const std::uint8_t> bytes);

}  // namespace framework::gtk
