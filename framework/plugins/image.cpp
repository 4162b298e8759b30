// The image group: RGBA images held as resources, made from pixels or decoded
// from PNG and ICO files.
#include <filesystem>
#include <fstream>

#include "framework/plugins/groups.h"
#include "framework/plugins/plugin_args.h"

namespace framework {
namespace {

// Larger files are not images a page hands us.
constexpr std::uintmax_t max_image_file = 64u << 20;

// The common end of the three commands that make an image: an error becomes the rejection, an
// image moves into the resource table and the page gets its rid.
void answer_new_image(const Invoke& invoke, std::expected<Image, std::string> image) {
  if (!image) return void(invoke.reject(image.error()));
  invoke.resolve(invoke.app->resources().add(std::make_shared<Image>(std::move(*image))));
}

// The table also holds other kinds, such as menu nodes, so the rid alone proves nothing. An
// unknown rid and a rid of another kind get different error texts.
Arg<std::shared_ptr<Image>> image_arg(const Invoke& invoke, const ArgReader& args) {
  auto rid = plugin_args::required_rid(args, invoke.command);
  if (!rid) return std::unexpected(rid.error());
  auto held = invoke.app->resources().get(*rid);
  if (!held) return std::unexpected(resource_not_found_text(*rid));
  if (auto image = std::dynamic_pointer_cast<Image>(held)) return image;
  return std::unexpected(image_not_found_text(*rid));
}

void new_image(Invoke invoke) {
  ArgReader args(invoke);
  auto rgba = plugin_args::required_bytes(args, "rgba");
  if (!rgba) return void(invoke.reject(rgba.error()));
  auto width = plugin_args::required_u64(args, invoke.command, "width");
  if (!width) return void(invoke.reject(width.error()));
  auto height = plugin_args::required_u64(args, invoke.command, "height");
  if (!height) return void(invoke.reject(height.error()));
  // The pixels are moved, not copied, so `rgba` must not be used after this call. An error from
  // `make_image` travels on as the rejection.
  answer_new_image(invoke, make_image(std::move(*rgba), *width, *height));
}

void from_bytes(Invoke invoke) {
  // A raw byte body is the file itself.
  if (const auto* body = invoke.bytes()) {
    return answer_new_image(invoke, invoke.app->desktop().decode_image(*body));
  }
  ArgReader args(invoke);
  auto bytes = plugin_args::required_bytes(args, "bytes");
  if (!bytes) return void(invoke.reject(bytes.error()));
  answer_new_image(invoke, invoke.app->desktop().decode_image(*bytes));
}

void from_path(Invoke invoke) {
  ArgReader args(invoke);
  auto path = args.required_string("path");
  if (!path) return void(invoke.reject(path.error()));
  std::error_code error;
  // The overload with an error code does not throw, so a missing file ends in a rejection.
  const auto size = std::filesystem::file_size(*path, error);
  if (error) return void(invoke.reject("cannot read " + *path + ": " + error.message()));
  // Tested before the buffer is allocated, so a huge file costs no memory. The limit itself,
  // 67108864 bytes, still passes; one byte more does not.
  if (size > max_image_file) {
    return void(invoke.reject("cannot read " + *path + ": the file is larger than 64 MiB"));
  }
  std::ifstream file(*path, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // A file that has shrunk since its size was taken ends the read early, which counts as a
  // failure, so no half-filled buffer is decoded.
  if (!file || !file.read(reinterpret_cast<char*>(bytes.data()),
                          static_cast<std::streamsize>(bytes.size()))) {
    return void(invoke.reject("cannot read " + *path));
  }
  answer_new_image(invoke, invoke.app->desktop().decode_image(bytes));
}

void rgba(Invoke invoke) {
  ArgReader args(invoke);
  auto image = image_arg(invoke, args);
  if (!image) return void(invoke.reject(image.error()));
  // The pixels themselves are answered, without the dimensions; a page that needs both also calls
  // `size`.
  invoke.resolve((*image)->rgba);
}

void size(Invoke invoke) {
  ArgReader args(invoke);
  auto image = image_arg(invoke, args);
  if (!image) return void(invoke.reject(image.error()));
  invoke.resolve(nlohmann::json{{"width", (*image)->width}, {"height", (*image)->height}});
}

}  // namespace

// Shared through groups.h: the menu group gives the same text when an icon's rid is refused.
std::string image_not_found_text(ResourceId rid) {
  return "resource id " + std::to_string(rid) + " is not an image";
}

// The page's command is "new", which C++ reserves, hence the function name `new_image`.
CommandGroup image_command_group() {
  return CommandGroup{
      .name = "image",
      .commands =
          {
              {"new", new_image},
              {"from_bytes", from_bytes},
              {"from_path", from_path},
              {"rgba", rgba},
              {"size", size},
          },
  };
}

}  // namespace framework
