// The desktop of the WebView2 engine under wine: images decoded through WIC to the same
// pixels as on Linux, menus on the real Win32 window, the inspector and the theme.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.h"
#include "framework/menu_model.h"
#include "framework/plugins/groups.h"
#include "framework/runtime.h"
#include "framework/win32/wic_image_decoder.h"
#include "framework/win32/win32_desktop.h"
#include "framework/win32/win32_engine.h"
#include "tests/unit/webview2/fake_webview2_driver.h"

namespace {

using namespace framework;
using webview2_testing::FakeWebview2;
using webview2_testing::json;

std::vector<std::uint8_t> read_icon(const std::string& name) {
  std::ifstream file(std::string(ICONS_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// FNV-1a over the RGBA bytes.
std::uint64_t digest(const Image& image) {
  std::uint64_t hash = 1469598103934665603ull;
  for (std::uint8_t byte : image.rgba) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

Image decoded(const std::vector<std::uint8_t>& bytes) {
  win32::Win32Desktop desktop;
  auto image = desktop.decode_image(bytes);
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

TEST(Win32ImageDecoding, PngFilesGiveTheLinuxPixels) {
  // Size and RGBA digest of each file as gdk-pixbuf decodes it on Linux.
  struct Case {
    const char* name;
    std::uint32_t side;
    std::uint64_t linux_digest;
  };
  for (const Case& c : {Case{"32x32.png", 32, 0x59565e22306788b6ull},
                        Case{"128x128.png", 128, 0xc5e200f5c235dfe0ull},
                        Case{"128x128@2x.png", 256, 0x4026fb45ce07db3bull},
                        Case{"icon.png", 512, 0xf49167e95597c68aull}}) {
    SCOPED_TRACE(c.name);
    const Image image = decoded(read_icon(c.name));
    EXPECT_EQ(image.width, c.side);
    EXPECT_EQ(image.height, c.side);
    EXPECT_EQ(image.rgba.size(), std::size_t{c.side} * c.side * 4);
    EXPECT_EQ(digest(image), c.linux_digest);
  }
  // Straight alpha, RGBA order: opaque in the middle, clear in the corner.
  const Image image = decoded(read_icon("32x32.png"));
  EXPECT_EQ(image.rgba[(16 * 32 + 16) * 4 + 3], 255);
  EXPECT_EQ(image.rgba[3], 0);
}

TEST(Win32ImageDecoding, IcoGivesItsLargestPictureAsOnLinux) {
  const auto ico = read_icon("icon.ico");
  const Image largest = decoded(ico);
  EXPECT_EQ(largest.width, 256u);
  EXPECT_EQ(largest.height, 256u);
  EXPECT_EQ(digest(largest), 0x4026fb45ce07db3bull);  // the 256-pixel PNG's pixels

  // A bitmap entry with its mask decodes to the pixels of the PNG of that size.
  const Image bitmap = decoded(single_entry_ico(ico, 5));
  EXPECT_EQ(bitmap.width, 128u);
  EXPECT_EQ(digest(bitmap), 0xc5e200f5c235dfe0ull);
}

TEST(Win32ImageDecoding, BadInputIsRefusedWithTheLinuxTexts) {
  win32::Win32Desktop desktop;
  EXPECT_EQ(desktop.decode_image(std::vector<std::uint8_t>{'G', 'I', 'F', '8'}).error(),
            "unsupported image format: only PNG and ICO images can be read");
  EXPECT_EQ(desktop.decode_image(std::vector<std::uint8_t>{}).error(),
            win32::unsupported_image_text);

  auto png = read_icon("32x32.png");
  png.resize(png.size() / 2);
  EXPECT_EQ(desktop.decode_image(png).error(),
            "the image cannot be read: the PNG data ends early");

  auto ico = read_icon("icon.ico");
  ico.resize(40);  // the directory names entries past the end
  EXPECT_EQ(desktop.decode_image(ico).error(), "the ICO file is damaged");

  // A whole PNG whose pixel data is garbage.
  auto garbled = read_icon("32x32.png");
  for (std::size_t i = 60; i + 20 < garbled.size(); ++i) garbled[i] ^= 0x5a;
  auto broken = desktop.decode_image(garbled);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("the image cannot be read")) << broken.error();
}

// The real engine over the stand-in WebView2 with the framework's App around it: a window
// of the real class whose page listens to menu events.
class Win32DesktopWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = win32::Win32Engine::create([](std::string_view) { return std::nullopt; },
                                           fake_.root() / L"data", fake_.folder());
    ASSERT_TRUE(made.has_value()) << made.error();
    AppServices services;
    services.info.name = "World Clock";
    app_ = std::make_shared<App>(std::shared_ptr<Engine>(std::move(*made)), AppBuilder{},
                                 std::move(services), Runtime::global(),
                                 std::vector<CommandGroup>{});
    WindowSettings settings;
    settings.label = "main";
    settings.title = "Clock";
    settings.url = WindowUrl::external("https://app.ombel.ir/app/timezone");
    auto window = app_->create_window(std::move(settings));
    ASSERT_TRUE(window.has_value()) << window.error();
    window_ = *window;
    auto hwnd = window_->on_open([](EngineWindow& w) -> std::expected<HWND, std::string> {
      return static_cast<HWND>(w.native_handle());
    });
    ASSERT_TRUE(hwnd.has_value());
    hwnd_ = *hwnd;
    ASSERT_TRUE(FakeWebview2::wait_until([&] { return !fake_.calls("Navigate").empty(); }));
    ASSERT_TRUE(fake_.run({{"do", "complete"}, {"success", true}}));
    window_->add_page_listener(menu_event_name);
  }
  void TearDown() override {
    if (window_) (void)window_->close();
    FakeWebview2::wait_until([&] { return !::IsWindow(hwnd_); }, std::chrono::seconds(5));
  }

  Desktop& desktop() { return app_->desktop(); }
  // The ids of the menu events the page got, in order.
  std::vector<std::string> menu_events() const {
    std::vector<std::string> out;
    for (const auto& c : fake_.calls("PostWebMessageAsJson")) {
      const json message = json::parse(std::string(c["json"]), nullptr, false);
      if (message.is_object() && message.value("event", "") == menu_event_name) {
        out.push_back(json::parse(message.value("payload", "null")).get<std::string>());
      }
    }
    return out;
  }
  void choose(UINT command) {
    ::PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    FakeWebview2::wait_until([] { return false; }, std::chrono::milliseconds(200));
  }

  FakeWebview2 fake_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::shared_ptr<App> app_;
  WindowHandle window_;
  HWND hwnd_ = nullptr;
};

std::shared_ptr<MenuNode> item(MenuKind kind, std::string id, std::string text) {
  auto node = make_menu_node(kind, std::move(id));
  node->text = std::move(text);
  return node;
}

std::shared_ptr<MenuNode> with_items(std::shared_ptr<MenuNode> menu,
                                     std::vector<std::shared_ptr<MenuNode>> items) {
  menu->items = std::move(items);
  return menu;
}

std::wstring text_at(HMENU menu, UINT position) {
  wchar_t text[128] = {};
  ::GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
  return text;
}

// The sample menu: File (Open with a shortcut, a separator, a check item, a disabled
// item) and Help (About).
struct SampleMenu {
  std::shared_ptr<MenuNode> root = make_menu_node(MenuKind::menu);
  std::shared_ptr<MenuNode> open = item(MenuKind::item, "open", "Open");
  std::shared_ptr<MenuNode> night = item(MenuKind::check, "night", "Night");
  std::shared_ptr<MenuNode> gone = item(MenuKind::item, "gone", "Gone");
  std::shared_ptr<MenuNode> help = item(MenuKind::item, "help", "Help me");
  SampleMenu() {
    open->accelerator = "CmdOrCtrl+Shift+O";
    gone->enabled = false;
    auto separator = make_menu_node(MenuKind::predefined);
    separator->predefined = PredefinedItem::separator;
    with_items(root, {with_items(item(MenuKind::submenu, "file", "File"),
                                 {open, separator, night, gone}),
                      with_items(item(MenuKind::submenu, "helpmenu", "Help"), {help})});
  }
};

TEST_F(Win32DesktopWindowTest, MenuBarIsTheWindowsOwnAndItsItemsAnswerWmCommand) {
  SampleMenu sample;
  ASSERT_TRUE(desktop().set_window_menu(*window_, sample.root).has_value());
  EXPECT_EQ(desktop().window_menu(*window_), sample.root);

  HMENU bar = ::GetMenu(hwnd_);
  ASSERT_TRUE(bar);
  ASSERT_EQ(::GetMenuItemCount(bar), 2);
  EXPECT_EQ(text_at(bar, 0), L"File");
  EXPECT_EQ(text_at(bar, 1), L"Help");
  HMENU file = ::GetSubMenu(bar, 0);
  ASSERT_TRUE(file);
  ASSERT_EQ(::GetMenuItemCount(file), 4);
  EXPECT_EQ(text_at(file, 0), L"Open\tCtrl+Shift+O");
  EXPECT_TRUE(::GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(text_at(file, 2), L"Night");
  EXPECT_FALSE(::GetMenuState(file, 2, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_TRUE(::GetMenuState(file, 3, MF_BYPOSITION) & MF_GRAYED);

  // Chosen items reach the page as menu events with their ids; a check item turns.
  choose(::GetMenuItemID(file, 0));
  choose(::GetMenuItemID(file, 2));
  EXPECT_EQ(menu_events(), (std::vector<std::string>{"open", "night"}));
  EXPECT_TRUE(sample.night->checked);
  EXPECT_TRUE(::GetMenuState(file, 2, MF_BYPOSITION) & MF_CHECKED);
  // A disabled item, an unknown command and a control's notification run nothing.
  choose(::GetMenuItemID(file, 3));
  choose(0x7777);
  ::PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(::GetMenuItemID(file, 0), BN_CLICKED),
                 reinterpret_cast<LPARAM>(hwnd_));
  choose(0x7778);
  EXPECT_EQ(menu_events().size(), 2u);

  // A changed menu is drawn again.
  {
    std::lock_guard lock(menu_mutex());
    sample.help->text = "Help us";
  }
  desktop().menus_changed();
  ASSERT_TRUE(FakeWebview2::wait_until(
      [&] { return text_at(::GetSubMenu(::GetMenu(hwnd_), 1), 0) == L"Help us"; }));

  // Only containers can be shown; null takes the bar away.
  EXPECT_EQ(desktop().set_window_menu(*window_, sample.open).error(),
            "only a menu or a submenu can be shown");
  ASSERT_TRUE(desktop().set_window_menu(*window_, nullptr).has_value());
  EXPECT_EQ(::GetMenu(hwnd_), nullptr);
  EXPECT_EQ(desktop().window_menu(*window_), nullptr);
}

TEST_F(Win32DesktopWindowTest, PredefinedItemsActOnTheWindow) {
  auto menu = make_menu_node(MenuKind::menu);
  auto close = make_menu_node(MenuKind::predefined);
  close->predefined = PredefinedItem::close_window;
  close->text = "Close Window";
  auto copy = make_menu_node(MenuKind::predefined);
  copy->predefined = PredefinedItem::copy;
  copy->text = "Copy";
  with_items(menu, {with_items(item(MenuKind::submenu, "edit", "Edit"), {copy, close})});
  ASSERT_TRUE(desktop().set_window_menu(*window_, menu).has_value());
  HMENU edit = ::GetSubMenu(::GetMenu(hwnd_), 0);
  ASSERT_TRUE(edit);

  choose(::GetMenuItemID(edit, 0));
  const auto scripts = fake_.calls("ExecuteScript");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0]["script"], "document.execCommand('copy')");

  ::PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(::GetMenuItemID(edit, 1), 0), 0);
  EXPECT_TRUE(FakeWebview2::wait_until([&] { return !::IsWindow(hwnd_); }));
  EXPECT_TRUE(menu_events().empty());
  // The window is gone: its menus are answered as such.
  EXPECT_EQ(desktop().set_window_menu(*window_, menu).error(), "the window is closed");
}

TEST_F(Win32DesktopWindowTest, PopupMenuOpensAfterTheCallAndItsChoiceIsAnEvent) {
  SampleMenu sample;
  EXPECT_EQ(desktop().popup_menu(*window_, nullptr, std::nullopt).error(), "no menu to show");

  // Another thread watches for the open menu, reads it and closes it with Escape.
  std::atomic<bool> done{false};
  std::vector<std::wstring> seen;
  UINT help_command = 0;
  std::thread watcher([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      HWND shown = ::FindWindowW(L"#32768", nullptr);
      HMENU menu = shown && ::IsWindowVisible(shown)
                       ? reinterpret_cast<HMENU>(::SendMessageW(shown, MN_GETHMENU, 0, 0))
                       : nullptr;
      if (menu) {
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) seen.push_back(text_at(menu, i));
        help_command = ::GetMenuItemID(::GetSubMenu(menu, 1), 0);
        for (int i = 0; i < 3; ++i) ::PostMessageW(shown, WM_KEYDOWN, VK_ESCAPE, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    done = true;
  });
  ASSERT_TRUE(desktop().popup_menu(*window_, sample.root, MenuAnchor{10, 10}).has_value());
  // The call answered before the menu opened; the menu runs once the loop turns.
  FakeWebview2::wait_until([&] { return done.load(); });
  watcher.join();
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"File", L"Help"}));
  ASSERT_NE(help_command, 0u);
  ASSERT_NE(help_command, static_cast<UINT>(-1));
  choose(help_command);
  EXPECT_EQ(menu_events(), std::vector<std::string>{"help"});
}

TEST_F(Win32DesktopWindowTest, InspectorOpensThroughWebView2AndTheThemeIsAnswered) {
  ASSERT_TRUE(desktop().toggle_devtools(*window_).has_value());
  EXPECT_TRUE(FakeWebview2::wait_until([&] { return !fake_.calls("OpenDevToolsWindow").empty(); }));
  EXPECT_EQ(desktop().devtools_open(*window_).error(),
            "WebView2 does not tell whether its inspector is open");

  // The user's setting, then the app's own choice over it, then back to the user's.
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER,
                              L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                              0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key,
                              nullptr),
            ERROR_SUCCESS);
  DWORD before = 1;
  DWORD size = sizeof before;
  const bool had = ::RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(&before), &size) == ERROR_SUCCESS;
  const auto set_light = [&](DWORD light) {
    ::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD,
                     reinterpret_cast<const BYTE*>(&light), sizeof light);
  };
  set_light(0);
  EXPECT_EQ(desktop().window_facts(*window_)->theme, Theme::dark);
  set_light(1);
  EXPECT_EQ(desktop().window_facts(*window_)->theme, Theme::light);
  ASSERT_TRUE(desktop().set_app_theme(Theme::dark).has_value());
  EXPECT_EQ(desktop().window_facts(*window_)->theme, Theme::dark);
  ASSERT_TRUE(desktop().set_app_theme(std::nullopt).has_value());
  EXPECT_EQ(desktop().window_facts(*window_)->theme, Theme::light);
  if (had) {
    set_light(before);
  } else {
    ::RegDeleteValueW(key, L"AppsUseLightTheme");
  }
  ::RegCloseKey(key);
}

}  // namespace
