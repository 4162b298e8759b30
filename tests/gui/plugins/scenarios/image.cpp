// Images from pixels, a path and a byte body, refused bytes, a closed
// resource, and an image in a menu item.
#include <fstream>
#include <iterator>

#include "tests/gui/plugins/scenario.h"
#include "tests/support/base64_encode.h"

namespace plugins_check {
namespace {

// Takes images through the page API from creation to use in a menu and compares the replies with
// known sizes, pixels and errors. The script holds two bare placeholders, which page_script fills
// with the icon's path and the PNG's bytes before the page runs. Resource ids from earlier replies
// feed the later calls, so the order matters: the made image is closed after its size and pixels
// are read, while the ICO stays open for the menu item.
constexpr std::string_view image_script = R"js(
  const made = (await attempt("new", "plugin:image|new",
      { rgba: [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 0], width: 2, height: 2 })).ok;
  await attempt("new_size", "plugin:image|size", { rid: made });
  await attempt("new_rgba", "plugin:image|rgba", { rid: made });
  const ico = (await attempt("ico", "plugin:image|from_path", { path: ICO_PATH })).ok;
  await attempt("ico_size", "plugin:image|size", { rid: ico });
  const png = Uint8Array.from(atob(PNG_BASE64), (c) => c.charCodeAt(0));
  const fromBody = (await attempt("png", "plugin:image|from_bytes", png)).ok;
  await attempt("png_size", "plugin:image|size", { rid: fromBody });
  await attempt("garbage", "plugin:image|from_bytes", new Uint8Array([1, 2, 3, 4]));
  await attempt("close", "plugin:resources|close", { rid: made });
  await attempt("closed_size", "plugin:image|size", { rid: made });
  const icon = (await attempt("icon_item", "plugin:menu|new",
      { kind: "Icon", options: { text: "With icon", icon: ico } })).ok;
  const menu = (await attempt("icon_menu", "plugin:menu|new", { kind: "Menu" })).ok;
  const sub = (await attempt("icon_sub", "plugin:menu|new", { kind: "Submenu", options: { text: "Pictures", items: [icon[0]] } })).ok;
  await attempt("icon_append", "plugin:menu|append", { rid: menu[0], items: sub[0] });
  await attempt("icon_shown", "plugin:menu|set_as_window_menu", { rid: menu[0] });
  report();
)js";

// Binary mode and stream buffer iterators keep every byte, white space included. A file that
// cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void check_image(const json& r) {
  expect_eq(ok_of(r, "new_size"), json{{"width", 2}, {"height", 2}}, "new image size");
  // Two by two pixels of four bytes make 16 values. The last pixel has alpha 0 yet must keep its
  // 9, 9, 9.
  expect_eq(ok_of(r, "new_rgba"), json{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 0},
            "new image pixels");
  expect_eq(ok_of(r, "ico_size"), json{{"width", 256}, {"height", 256}}, "ICO from a path");
  expect_eq(ok_of(r, "png_size"), json{{"width", 32}, {"height", 32}}, "PNG from a byte body");
  expect_eq(r["garbage"],
            json{{"err", "unsupported image format: only PNG and ICO images can be read"}},
            "not an image");
  expect_eq(ok_of(r, "close"), nullptr, "closed");
  // The expected text is built from the id that creation returned: for id 7 it reads "resource id
  // 7 not found".
  expect_eq(r["closed_size"], json{{"err", "resource id " + ok_of(r, "new").dump() + " not found"}},
            "a closed image is gone");
  expect_eq(ok_of(r, "icon_shown"), nullptr, "menu with an icon item shown");
}

// Dumping a string as JSON adds the quotes and escapes, so each placeholder becomes a complete
// JavaScript literal: ICO_PATH turns into "/icons/icon.ico", quotes included, if the folder is
// /icons.
std::string page_script() {
  const std::string ico_path = std::string(ICONS_DIR) + "/icon.ico";
  const std::string png = read_file(std::string(ICONS_DIR) + "/32x32.png");
  return gui_check::replace_all(
      gui_check::replace_all(std::string(image_script), "ICO_PATH", json(ico_path).dump()),
      "PNG_BASE64", json(encode_base64(png)).dump());
}

}  // namespace

GUI_SCENARIO(Scenario, image){
    .script = page_script,
    .check = [](const json& results, framework::Invoke&,
                const framework::AppInfo&) { check_image(results); },
};

}  // namespace plugins_check
