// An RGBA image held as a resource: rows top-down, four bytes a pixel.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "framework/resources.h"

namespace framework {

struct Image : Resource {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Fails unless `rgba` holds exactly width * height pixels, both sides at
// least 1.
std::expected<Image, std::string> make_image(std::vector<std::uint8_t> rgba, std::uint64_t width,
                                             std::uint64_t height);

// The picture an ICO file stands for: its largest entry (the deepest of equal
// sizes). Either PNG data or a one-entry ICO file holding that bitmap.
struct IcoPick {
  bool png = false;
  std::vector<std::uint8_t> bytes;
};
std::expected<IcoPick, std::string> pick_ico_entry(std::span<const std::uint8_t> file);
bool looks_like_ico(std::span<const std::uint8_t> file);
bool looks_like_png(std::span<const std::uint8_t> file);
// Every chunk fits and the last is IEND: the PNG decoder accepts a cut-off
// file and gives a partly blank picture, so we check first.
bool png_is_complete(std::span<const std::uint8_t> file);

}  // namespace framework
