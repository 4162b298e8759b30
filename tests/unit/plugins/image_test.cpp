// The resource table and images, decoded from the repository's real icons.
#include "framework/image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "framework/gtk/image_decoder.h"
#include "framework/testing/fake_app.h"

namespace framework {
namespace {

using nlohmann::json;

std::vector<std::uint8_t> read_icon(const std::string& name) {
  std::ifstream file(std::string(ICONS_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Image decoded(const std::vector<std::uint8_t>& bytes) {
  auto image = gtk::decode_image_bytes(bytes);
  if (!image) {
    ADD_FAILURE() << image.error();
    return {};
  }
  return std::move(*image);
}

// An ICO file holding only the directory entry `index` of `ico`.
std::vector<std::uint8_t> single_entry_ico(const std::vector<std::uint8_t>& ico, int index) {
  const std::size_t at = 6 + 16 * static_cast<std::size_t>(index);
  const auto le32 = [&](std::size_t p) {
    return std::uint32_t{ico[p]} | std::uint32_t{ico[p + 1]} << 8 |
           std::uint32_t{ico[p + 2]} << 16 | std::uint32_t{ico[p + 3]} << 24;
  };
  const std::uint32_t size = le32(at + 8);
  const std::uint32_t offset = le32(at + 12);
  std::vector<std::uint8_t> out = {0, 0, 1, 0, 1, 0};
  out.insert(out.end(), ico.begin() + at, ico.begin() + at + 12);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(22 >> (8 * i)));
  out.insert(out.end(), ico.begin() + offset, ico.begin() + offset + size);
  return out;
}

TEST(ResourceTable, IdsAreNeverGivenTwice) {
  ResourceTable table;
  const auto a = table.add(std::make_shared<Image>());
  const auto b = table.add(std::make_shared<Image>());
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_TRUE(table.get_as<Image>(a));
  EXPECT_TRUE(table.close(a));
  EXPECT_FALSE(table.close(a));
  EXPECT_FALSE(table.get(a));
  EXPECT_EQ(table.add(std::make_shared<Image>()), 3u);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.id_of(table.get(b).get()), b);
}

TEST(ImageDecoding, PngFiles) {
  for (const auto& [name, side] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"icon.png", 512}}) {
    const Image image = decoded(read_icon(name));
    EXPECT_EQ(image.width, side) << name;
    EXPECT_EQ(image.height, side) << name;
    EXPECT_EQ(image.rgba.size(), std::size_t{side} * side * 4) << name;
  }
  // The clock face is opaque in the middle and clear in the corner.
  const Image image = decoded(read_icon("32x32.png"));
  EXPECT_EQ(image.rgba[(16 * 32 + 16) * 4 + 3], 255);
  EXPECT_EQ(image.rgba[3], 0);
}

TEST(ImageDecoding, IcoGivesItsLargestPicture) {
  const auto ico = read_icon("icon.ico");
  auto pick = pick_ico_entry(ico);
  ASSERT_TRUE(pick) << pick.error();
  EXPECT_TRUE(pick->png);  // the 256-pixel entry is stored as PNG

  const Image largest = decoded(ico);
  EXPECT_EQ(largest.width, 256u);
  EXPECT_EQ(largest.height, 256u);
  EXPECT_EQ(largest.rgba, decoded(read_icon("128x128@2x.png")).rgba);

  // A bitmap entry (with its mask) decodes to the same picture as the PNG of
  // that size.
  const Image bitmap = decoded(single_entry_ico(ico, 5));
  EXPECT_EQ(bitmap.width, 128u);
  EXPECT_EQ(bitmap.rgba, decoded(read_icon("128x128.png")).rgba);
}

TEST(ImageDecoding, BadInput) {
  EXPECT_EQ(gtk::decode_image_bytes(std::vector<std::uint8_t>{'G', 'I', 'F', '8'}).error(),
            gtk::unsupported_image_text);
  auto png = read_icon("32x32.png");
  png.resize(png.size() / 2);
  auto truncated = gtk::decode_image_bytes(png);
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().starts_with("the image cannot be read")) << truncated.error();

  auto ico = read_icon("icon.ico");
  ico.resize(40);  // the directory names entries past the end
  EXPECT_EQ(pick_ico_entry(ico).error(), "the ICO file is damaged");
}

TEST(ImageGroup, DecodesFilesAndBytes) {
  auto app = testing::FakeApp::create();
  app->add_window("main", "ombel-app://localhost/index.html");
  app->fake_desktop().set_decoder(gtk::decode_image_bytes);
  const auto size_of = [&](const json& rid) {
    auto reply = app->call("main", "plugin:image|size", json{{"rid", rid}});
    return reply.reply()->value();
  };

  auto from_path = app->call("main", "plugin:image|from_path",
                             json{{"path", std::string(ICONS_DIR) + "/icon.ico"}});
  ASSERT_TRUE(from_path.reply()->has_value()) << from_path.reply()->error();
  EXPECT_EQ(size_of(from_path.reply()->value()), (json{{"width", 256}, {"height", 256}}));

  // A raw byte body is the file itself.
  auto from_body = app->call("main", "plugin:image|from_bytes", read_icon("32x32.png"));
  ASSERT_TRUE(from_body.reply()->has_value()) << from_body.reply()->error();
  EXPECT_EQ(size_of(from_body.reply()->value()), (json{{"width", 32}, {"height", 32}}));

  const auto png = read_icon("32x32.png");
  auto from_list = app->call("main", "plugin:image|from_bytes", json{{"bytes", png}});
  ASSERT_TRUE(from_list.reply()->has_value()) << from_list.reply()->error();
  auto pixels = app->call("main", "plugin:image|rgba", json{{"rid", from_list.reply()->value()}});
  EXPECT_EQ(pixels.reply()->value(), json(decoded(png).rgba));

  auto missing = app->call("main", "plugin:image|from_path", json{{"path", "/nonexistent.png"}});
  EXPECT_TRUE(missing.reply()->error().starts_with("cannot read /nonexistent.png: "));
}

}  // namespace
}  // namespace framework
