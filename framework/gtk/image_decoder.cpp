/*
 * Turns the bytes of a PNG or ICO file into tightly packed RGBA pixels, or into an error text. The
 * content decides which gdk-pixbuf loader is used, and for an ICO file one picked entry replaces
 * the whole file as input. The data is written to the loader in one go, given an alpha channel if
 * it has none, and copied row by row without padding. No state is kept between calls.
 */
#include "framework/gtk/image_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "framework/gtk/gobject_ref.h"

namespace framework::gtk {
namespace {

// Takes over the error and frees it, so the caller must not use it afterwards. The text is copied
// first; the fallback serves when there is no error or it has no message.
std::string take_message(GError* error, std::string_view fallback) {
  std::string text = error && error->message ? error->message : std::string(fallback);
  if (error) g_error_free(error);
  return text;
}

}  // namespace

std::expected<Image, std::string> decode_image_bytes(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> picked;
  const char* type = nullptr;
  if (looks_like_png(bytes)) {
    type = "png";
  } else if (looks_like_ico(bytes)) {
    // gdk-pixbuf skips PNG entries of an ICO file, so we pick the entry.
    auto pick = pick_ico_entry(bytes);
    if (!pick) return std::unexpected(pick.error());
    type = pick->png ? "png" : "ico";
    picked = std::move(pick->bytes);
    // bytes now points into picked, which must therefore live until the loader has been fed.
    bytes = picked;
  } else {
    return std::unexpected(std::string(unsupported_image_text));
  }

  // Also covers a PNG picked out of an ICO file, since type and bytes were both replaced above.
  if (std::string_view(type) == "png" && !png_is_complete(bytes)) {
    return std::unexpected(std::string("the image cannot be read: the PNG data ends early"));
  }
  GError* error = nullptr;
  auto loader = GRef<GdkPixbufLoader>::take(gdk_pixbuf_loader_new_with_type(type, &error));
  if (!loader) return std::unexpected(take_message(error, "no image loader"));
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
  // Close even after a failed write: the loader insists.
  GError* close_error = nullptr;
  // After a failed write the first error is the one reported, so close gets no place for a second,
  // which nobody would free.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &close_error : nullptr);
  if (!written) return std::unexpected("the image cannot be read: " + take_message(error, ""));
  if (!closed) return std::unexpected("the image cannot be read: " + take_message(close_error, ""));

  GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!decoded) return std::unexpected(std::string("the image cannot be read"));
  // The loader owns the decoded pixbuf, so one with alpha is shared by taking a reference.
  // Otherwise add_alpha makes a new, fully opaque copy that is ours already.
  auto pixbuf = gdk_pixbuf_get_has_alpha(decoded)
                    ? GRef<GdkPixbuf>::share(decoded)
                    : GRef<GdkPixbuf>::take(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  // The copy below counts on exactly four bytes per pixel.
  if (!pixbuf || gdk_pixbuf_get_n_channels(pixbuf.get()) != 4 ||
      gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8) {
    return std::unexpected(std::string("the image cannot be turned into RGBA"));
  }
  const auto width = static_cast<std::size_t>(gdk_pixbuf_get_width(pixbuf.get()));
  const auto height = static_cast<std::size_t>(gdk_pixbuf_get_height(pixbuf.get()));
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  std::vector<std::uint8_t> rgba(width * height * 4);
  // The last row may be shorter than the stride.
  for (std::size_t row = 0; row < height; ++row) {
    // Rows in the pixbuf may be padded. With a width of 10 and a stride of 48, row 2 is read from
    // byte 96 and written to byte 80.
    std::memcpy(rgba.data() + row * width * 4, pixels + row * stride, width * 4);
  }
  return make_image(std::move(rgba), width, height);
}

}  // namespace framework::gtk
