/*
 * Checks raw RGBA pixels into an Image and examines PNG and ICO bytes without decoding any
 * picture. The ICO path checks the header, chooses one entry from the directory, and gives back
 * either its PNG data or a new ICO file around its bitmap. Sizes and offsets read from a file are
 * compared with its real length before they are used to reach data.
 */
#include "framework/image.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace framework {
namespace {

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t ico_header_size = 6;
constexpr std::size_t ico_entry_size = 16;

// Does no bounds check: the caller makes sure that at + size lies within the bytes, with size at
// most 4. The bytes 0x34 0x12 read as 0x1234.
std::uint32_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

void write_le(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::expected<Image, std::string> make_image(std::vector<std::uint8_t> rgba, std::uint64_t width,
                                             std::uint64_t height) {
  constexpr std::uint64_t max_side = 1 << 15;
  if (width == 0 || height == 0 || width > max_side || height > max_side) {
    return std::unexpected(std::string("an image must be between 1 and 32768 pixels on each side"));
  }
  // The sides are limited by now, so the product is at most 32768 * 32768 * 4 = 2^32 and cannot
  // overflow 64 bits.
  if (rgba.size() != width * height * 4) {
    return std::unexpected("the RGBA data of a " + std::to_string(width) + "x" +
                           std::to_string(height) + " image must be " +
                           std::to_string(width * height * 4) + " bytes, not " +
                           std::to_string(rgba.size()));
  }
  Image image;
  image.rgba = std::move(rgba);
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  return image;
}

bool looks_like_png(std::span<const std::uint8_t> file) {
  return file.size() >= sizeof png_signature &&
         std::memcmp(file.data(), png_signature, sizeof png_signature) == 0;
}

bool png_is_complete(std::span<const std::uint8_t> file) {
  if (!looks_like_png(file)) return false;
  std::size_t at = sizeof png_signature;
  // A chunk takes 12 bytes besides its data: length, type and checksum, 4 each. `at` never passes
  // the end, so the subtraction cannot wrap. With 13 data bytes in the first chunk, `at` goes from
  // 8 to 33. Checksums are not compared, and bytes after IEND are ignored.
  while (file.size() - at >= 12) {
    const std::uint32_t length = std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
                                 std::uint32_t{file[at + 2]} << 8 | file[at + 3];
    // Comes before the IEND test, so a last chunk that is cut off does not count.
    if (length > file.size() - at - 12) return false;
    if (std::memcmp(file.data() + at + 4, "IEND", 4) == 0) return true;
    at += 12 + std::size_t{length};
  }
  return false;
}

bool looks_like_ico(std::span<const std::uint8_t> file) {
  return file.size() >= ico_header_size && read_le(file, 0, 2) == 0 && read_le(file, 2, 2) == 1 &&
         read_le(file, 4, 2) > 0;
}

std::expected<IcoPick, std::string> pick_ico_entry(std::span<const std::uint8_t> file) {
  const std::string broken = "the ICO file is damaged";
  if (!looks_like_ico(file)) return std::unexpected(std::string("not an ICO file"));
  const std::size_t count = read_le(file, 4, 2);
  if (file.size() < ico_header_size + count * ico_entry_size) return std::unexpected(broken);

  std::optional<std::size_t> best;
  std::uint64_t best_area = 0;
  std::uint32_t best_depth = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = ico_header_size + i * ico_entry_size;
    // 0 stands for 256 in the directory.
    const std::uint64_t width = file[at] ? file[at] : 256;
    const std::uint64_t height = file[at + 1] ? file[at + 1] : 256;
    const std::uint32_t depth = read_le(file, at + 6, 2);
    const std::uint32_t size = read_le(file, at + 8, 4);
    const std::uint32_t offset = read_le(file, at + 12, 4);
    // An entry whose data is empty or outside the file is skipped, so one bad entry does not spoil
    // the rest. Testing the offset first keeps the subtraction from wrapping, where offset + size
    // could overflow 32 bits.
    if (size == 0 || offset > file.size() || size > file.size() - offset) continue;
    const std::uint64_t area = width * height;
    // Of 16x16 at 32 bits, 32x32 at 8 and 32x32 at 32, the last wins. A full tie keeps the earlier
    // entry.
    if (!best || area > best_area || (area == best_area && depth > best_depth)) {
      best = i;
      best_area = area;
      best_depth = depth;
    }
  }
  if (!best) return std::unexpected(broken);

  const std::size_t at = ico_header_size + *best * ico_entry_size;
  const std::uint32_t size = read_le(file, at + 8, 4);
  const std::uint32_t offset = read_le(file, at + 12, 4);
  const auto data = file.subspan(offset, size);
  IcoPick pick;
  if (looks_like_png(data)) {
    pick.png = true;
    pick.bytes.assign(data.begin(), data.end());
    return pick;
  }
  // A file of its own with just this entry, so a decoder that picks entries
  // by its own rule has no other choice.
  write_le(pick.bytes, 0, 2);
  write_le(pick.bytes, 1, 2);
  write_le(pick.bytes, 1, 2);
  // The entry's first 12 bytes, up to and including the data size, still hold. Only its last
  // field, the offset, changes: the data now follows the header and the single entry, at 6 + 16 =
  // 22.
  pick.bytes.insert(pick.bytes.end(), file.begin() + at, file.begin() + at + 12);
  write_le(pick.bytes, ico_header_size + ico_entry_size, 4);
  pick.bytes.insert(pick.bytes.end(), data.begin(), data.end());
  return pick;
}

}  // namespace framework
