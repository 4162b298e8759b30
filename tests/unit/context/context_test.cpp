#include "framework/context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "build_settings.h"
#include "config/app_context.h"
#include "framework/page_api.h"

namespace {

const framework::AppContext& context() {
  static const framework::AppContext built = build_app_context(make_asset_table());
  return built;
}

std::string read_source_file(const std::string& relative) {
  std::ifstream in(std::string(OMBEL_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::string> kAppCommands = {
    "oret_devtools",
    "oret_private_window",
    "oret_set_options",
    "ombel_app_ready",
    "ombel_gate_open",
    "ombel_gate_show",
    "ombel_open_app_window",
    "ombel_open_window",
    "ombel_window_ctl",
    "ombel_pulvik_begin",
    "ombel_pulvik_cancel",
    "ombel_pulvik_chunk",
    "ombel_pulvik_install",
    "ombel_pulvik_installed",
    "ombel_pulvik_launch",
    "ombel_rd_info",
    "ombel_rd_new_password",
    "ombel_rd_set_password",
    "ombel_rd_start",
    "ombel_signin_forget",
    "ombel_signin_forget_here",
    "ombel_signin_mint",
    "ombel_signin_share",
    "ombel_signin_state",
    "ombel_update_begin",
    "ombel_update_chunk",
    "ombel_update_install",
    "tts_available",
    "tts_speak",
    "tts_stop",
};

struct FrameworkGroup {
  std::string name;
  std::size_t permissions;
  std::vector<std::string> defaults;
};

const std::vector<FrameworkGroup> kFrameworkGroups = {
    {"app",
     30,
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "version", "framework_version"}},
    {"event", 8, {"emit", "emit_to", "listen", "unlisten"}},
    {"image", 10, {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     44,
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"path",
     16,
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", 2, {"close"}},
    {"tray",
     24,
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview",
     36,
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     156,
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"}},
};

std::string identifier_for(std::string_view kind, std::string_view command) {
  std::string id = std::string(kind) + "-" + std::string(command);
  for (std::size_t i = kind.size() + 1; i < id.size(); ++i) {
    if (id[i] == '_') id[i] = '-';
  }
  return id;
}

TEST(AllowedCommands, ExactlyTheGrantedKeys) {
  std::set<std::string> expected(kAppCommands.begin(), kAppCommands.end());
  for (const FrameworkGroup& group : kFrameworkGroups) {
    for (const std::string& command : group.defaults) {
      expected.insert("plugin:" + group.name + "|" + command);
    }
  }
  ASSERT_EQ(expected.size(), 122u);
  std::set<std::string> actual;
  for (const auto& [key, grants] : context().authority.allowed_commands()) actual.insert(key);
  EXPECT_EQ(actual, expected);
}

TEST(AllowedCommands, EveryKeyHoldsTheSameFourGrants) {
  const auto& authority = context().authority;
  const std::vector<std::string> remote = {
      "https://" + std::string(build_settings::web_host),
      "https://" + std::string(build_settings::extra_host),
      "https://*." + std::string(build_settings::web_domain),
  };
  const std::vector<std::string> windows = {"main", "ombel-battle-*", "private-*"};
  std::set<const framework::UrlPattern*> url_patterns;
  std::size_t window_patterns = 0;
  for (const auto& [key, grants] : authority.allowed_commands()) {
    ASSERT_EQ(grants.size(), 4u) << key;
    EXPECT_TRUE(grants[0].context.is_local()) << key;
    for (std::size_t i = 0; i < 4; ++i) {
      const framework::CommandGrant& grant = grants[i];
      if (i > 0) {
        const auto* pattern = grant.context.remote_pattern();
        ASSERT_NE(pattern, nullptr) << key << " grant " << i;
        EXPECT_EQ(pattern->source, remote[i - 1]) << key;
        url_patterns.insert(pattern->pattern.get());
      }
      std::vector<std::string> labels;
      for (const auto& p : grant.window_labels) labels.push_back(p.source());
      EXPECT_EQ(labels, windows) << key << " grant " << i;
      window_patterns += grant.window_labels.size();
      EXPECT_TRUE(grant.webview_labels.empty()) << key;
      EXPECT_FALSE(grant.scope.has_value()) << key;
    }
  }
  // Every grant holds its own compiled patterns.
  EXPECT_EQ(url_patterns.size(), 366u);
  EXPECT_EQ(window_patterns, 1464u);
  EXPECT_TRUE(authority.has_own_manifest());
  EXPECT_TRUE(authority.denied_commands().empty());
  EXPECT_TRUE(authority.command_scopes().empty());
  EXPECT_TRUE(authority.global_scopes().empty());
  EXPECT_TRUE(authority.admits_local_pages());
  EXPECT_EQ(authority.remote_page_patterns(),
            (std::vector<std::string_view>(remote.begin(), remote.end())));
}

TEST(Manifests, PermissionCountsGroupsAndIdentifiers) {
  const auto& manifests = context().authority.manifests();
  ASSERT_EQ(manifests.size(), 11u);

  const auto& app = manifests.at("__app-acl__");
  EXPECT_EQ(app.permissions.size(), 60u);
  EXPECT_FALSE(app.default_group.has_value());
  for (const std::string& command : kAppCommands) {
    EXPECT_EQ(app.permissions.count(identifier_for("allow", command)), 1u) << command;
    EXPECT_EQ(app.permissions.count(identifier_for("deny", command)), 1u) << command;
  }

  const auto& core = manifests.at("core");
  EXPECT_TRUE(core.permissions.empty());
  ASSERT_TRUE(core.default_group.has_value());
  EXPECT_EQ(core.default_group->identifier, "default");
  EXPECT_EQ(core.default_group->members,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));

  std::size_t framework_permissions = 0;
  for (const FrameworkGroup& group : kFrameworkGroups) {
    const auto& manifest = manifests.at("core:" + group.name);
    EXPECT_EQ(manifest.permissions.size(), group.permissions) << group.name;
    framework_permissions += manifest.permissions.size();
    ASSERT_TRUE(manifest.default_group.has_value()) << group.name;
    std::vector<std::string> members;
    for (const std::string& command : group.defaults) {
      members.push_back(identifier_for("allow", command));
    }
    std::sort(members.begin(), members.end());
    std::vector<std::string> actual = manifest.default_group->members;
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, members) << group.name;
    // The commands outside the default group have permissions too, granted to no page.
    if (group.name == "window") {
      EXPECT_EQ(manifest.permissions.count("allow-close"), 1u);
      EXPECT_EQ(manifest.permissions.count("deny-close"), 1u);
    }
  }
  EXPECT_EQ(framework_permissions, 326u);

  for (const auto& [name, manifest] : manifests) {
    EXPECT_TRUE(manifest.named_groups.empty()) << name;
    EXPECT_FALSE(manifest.global_scope_schema.has_value()) << name;
    if (manifest.default_group) {
      EXPECT_EQ(manifest.default_group->description, "") << name;
      EXPECT_FALSE(manifest.default_group->platforms.has_value()) << name;
    }
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(id, permission.identifier);
      // Each permission allows or denies exactly one command and is named after it.
      ASSERT_EQ(permission.allowed_commands.size() + permission.denied_commands.size(), 1u) << id;
      const bool allows = !permission.allowed_commands.empty();
      const std::string& command =
          allows ? permission.allowed_commands[0] : permission.denied_commands[0];
      EXPECT_EQ(id, identifier_for(allows ? "allow" : "deny", command)) << name;
      EXPECT_FALSE(permission.description || permission.scope_allow || permission.scope_deny ||
                   permission.platforms || permission.version)
          << id;
    }
  }
}

TEST(Assets, OnlyThePlaceholderPage) {
  const auto& assets = context().assets;
  const auto page = assets.get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->size(), 472u);
  EXPECT_EQ(*page, read_source_file("dist-stub/index.html"));
  EXPECT_TRUE(page->starts_with("<!doctype html>\n<!--"));

  for (std::string_view other : {"", "/", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/",
                                 "/index.html?x", "/dist-stub/index.html"}) {
    EXPECT_FALSE(assets.get(other).has_value()) << other;
  }
  EXPECT_EQ(assets.paths(), std::vector<std::string_view>{"/index.html"});
  EXPECT_TRUE(assets.global_csp_hashes().empty());
  EXPECT_TRUE(assets.page_csp_hashes().empty());
}

TEST(Assets, DamagedStoredBytesGiveNothing) {
  // "hello" compressed, then damaged in two ways.
  static const std::uint8_t good[] = {0x0f, 0x02, 0x80, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x03};
  static const std::uint8_t truncated[] = {0x0f, 0x02, 0x80, 0x68, 0x65};
  static const std::uint8_t trailing[] = {0x0f, 0x02, 0x80, 0x68, 0x65,
                                          0x6c, 0x6c, 0x6f, 0x03, 0x00};
  static const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  static const framework::StoredAsset files[] = {
      {"/good", good}, {"/truncated", truncated}, {"/trailing", trailing}, {"/garbage", garbage}};
  const framework::AssetTable table(files);
  EXPECT_EQ(table.get("/good"), "hello");
  EXPECT_FALSE(table.get("/truncated"));
  EXPECT_FALSE(table.get("/trailing"));
  EXPECT_FALSE(table.get("/garbage"));
}

std::uint32_t le32(const std::string& data, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(data[at + i]);
  return value;
}

TEST(DefaultWindowIcon, IsTheIconFilesSixteenPixelImage) {
  const framework::IconImage& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  ASSERT_EQ(icon.rgba.size(), 1024u);

  const std::string ico = read_source_file("desktop-icons/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  const std::size_t count = static_cast<std::uint8_t>(ico[4]) | ico[5] << 8;
  std::vector<std::uint8_t> expected;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    if (static_cast<std::uint8_t>(ico[entry]) != 16) continue;
    const std::size_t offset = le32(ico, entry + 12);
    const std::size_t header = le32(ico, offset);
    ASSERT_EQ(le32(ico, offset + 4), 16u);
    ASSERT_EQ(le32(ico, offset + 8), 32u);  // the bitmap and its mask
    const std::size_t pixels = offset + header;
    // Bottom-up BGRA rows to top-down RGBA.
    for (int y = 15; y >= 0; --y) {
      for (int x = 0; x < 16; ++x) {
        const std::size_t p = pixels + 4 * (static_cast<std::size_t>(y) * 16 + x);
        for (int channel : {2, 1, 0, 3}) {
          expected.push_back(static_cast<std::uint8_t>(ico[p + channel]));
        }
      }
    }
  }
  ASSERT_EQ(expected.size(), 1024u);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), icon.rgba.begin()));
  // A drawn icon, not an empty one: the corners are clear and the centre is not.
  EXPECT_EQ(icon.rgba[3], 0);
  EXPECT_EQ(icon.rgba[(8 * 16 + 8) * 4 + 3], 255);
}

std::uint32_t be32(const std::string& data, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(data[at + i]);
  return value;
}

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

TEST(DesktopIcons, SizesAndFormats) {
  const std::pair<std::string, std::uint32_t> pngs[] = {
      {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"icon.png", 512}};
  for (const auto& [name, side] : pngs) {
    const std::string png = read_source_file("desktop-icons/" + name);
    ASSERT_GE(png.size(), 24u) << name;
    EXPECT_TRUE(png.starts_with(kPngSignature)) << name;
    EXPECT_EQ(png.substr(12, 4), "IHDR") << name;
    EXPECT_EQ(be32(png, 16), side) << name;
    EXPECT_EQ(be32(png, 20), side) << name;
  }

  // Six 32-bit bitmaps with their AND masks, then the 256-pixel image as PNG.
  const std::string ico = read_source_file("desktop-icons/icon.ico");
  ASSERT_GE(ico.size(), 6u + 7 * 16);
  EXPECT_EQ(ico.substr(0, 4), std::string("\0\0\1\0", 4));
  ASSERT_EQ(static_cast<std::uint8_t>(ico[4]), 7);
  const std::uint32_t sides[] = {16, 24, 32, 48, 64, 128, 256};
  for (std::size_t i = 0; i < 7; ++i) {
    const std::size_t entry = 6 + 16 * i;
    const std::uint32_t side = sides[i];
    EXPECT_EQ(static_cast<std::uint8_t>(ico[entry]), side % 256) << side;
    const std::size_t length = le32(ico, entry + 8);
    const std::size_t offset = le32(ico, entry + 12);
    ASSERT_LE(offset + length, ico.size()) << side;
    const std::string image = ico.substr(offset, length);
    if (side == 256) {
      EXPECT_TRUE(image.starts_with(kPngSignature));
      EXPECT_EQ(be32(image, 16), 256u);
      continue;
    }
    const std::size_t mask_row = (side + 31) / 32 * 4;
    EXPECT_EQ(le32(image, 0), 40u) << side;
    EXPECT_EQ(le32(image, 4), side) << side;
    EXPECT_EQ(le32(image, 8), 2 * side) << side;
    EXPECT_EQ(static_cast<std::uint8_t>(image[14]), 32) << side;
    EXPECT_EQ(length, 40 + 4 * side * side + mask_row * side) << side;
  }
}

TEST(Settings, IdentityAndPackage) {
  const framework::AppSettings& settings = context().settings;
  EXPECT_EQ(settings.identifier, "io.ombel.desktop.timezone");
  // The installer-language lookup's only vendor candidate with no publisher set.
  EXPECT_FALSE(settings.publisher.has_value());
  const auto first_dot = settings.identifier.find('.');
  const auto second_dot = settings.identifier.find('.', first_dot + 1);
  EXPECT_EQ(settings.identifier.substr(first_dot + 1, second_dot - first_dot - 1), "ombel");
  EXPECT_EQ(settings.product_name, "Ombel-timezone");
  EXPECT_EQ(settings.version, "1.0.0");
  EXPECT_FALSE(settings.main_binary_name.has_value());
  EXPECT_EQ(settings.frontend_dist, "../dist-stub");
  EXPECT_EQ(settings.bundle_icons,
            (std::vector<std::string>{"desktop-icons/32x32.png", "desktop-icons/128x128.png",
                                      "desktop-icons/128x128@2x.png", "desktop-icons/icon.png",
                                      "desktop-icons/icon.ico"}));
  for (const std::string& file : settings.bundle_icons) {
    EXPECT_FALSE(read_source_file(file).empty()) << file;
  }
  EXPECT_TRUE(settings.with_global_api);
  EXPECT_FALSE(settings.freeze_prototype);
  EXPECT_FALSE(settings.csp || settings.dev_csp || settings.tray_icon);
  EXPECT_TRUE(settings.capabilities.empty());
  EXPECT_TRUE(settings.plugins.empty());
  EXPECT_FALSE(context().tray_icon.has_value());

  const framework::PackageDetails& package = context().package;
  EXPECT_EQ(package.name, settings.product_name);
  EXPECT_EQ(package.version, (framework::SemVer{1, 0, 0, {}, {}}));
  EXPECT_EQ(package.version.to_string(), settings.version);
  EXPECT_EQ(package.authors, "Ombel");
  EXPECT_EQ(package.description, "Ombel desktop standalone \u2014 timezone");
  EXPECT_EQ(package.description.size(), 37u);
  EXPECT_EQ(package.code_name, "ombel_timezone");

  ASSERT_EQ(context().page_api_scripts.size(), 1u);
  EXPECT_EQ(context().page_api_scripts[0], framework::page_api_script());
}

TEST(AppServices, TheFrameworksViewOfTheContext) {
  auto shared =
      std::make_shared<const framework::AppContext>(build_app_context(make_asset_table()));
  const framework::AppServices services = framework::make_app_services(shared);

  EXPECT_EQ(services.info.identifier, "io.ombel.desktop.timezone");
  EXPECT_EQ(services.info.name, "Ombel-timezone");
  EXPECT_EQ(services.info.version, "1.0.0");
  EXPECT_EQ(services.asset("/index.html"), read_source_file("dist-stub/index.html"));
  EXPECT_FALSE(services.asset("/other.html"));
  EXPECT_EQ(services.default_window_icon.width, 16u);
  EXPECT_EQ(services.default_window_icon.height, 16u);
  EXPECT_TRUE(
      std::equal(services.default_window_icon.rgba.begin(), services.default_window_icon.rgba.end(),
                 shared->default_window_icon.rgba.begin(), shared->default_window_icon.rgba.end()));
  EXPECT_EQ(services.page_api_scripts, shared->page_api_scripts);
  EXPECT_EQ(services.page_api_pages,
            (std::vector<std::string>{
                "https://" + std::string(build_settings::web_host),
                "https://" + std::string(build_settings::extra_host),
                "https://*." + std::string(build_settings::web_domain),
            }));
  EXPECT_TRUE(services.page_api_local_pages);

  // Refusal is nothing, never an empty list of grants.
  struct Case {
    std::string_view key;
    std::string_view window;
    bool local;
    std::string_view address;
    std::optional<std::size_t> grants;
  };
  const Case cases[] = {
      {"tts_speak", "main", true, "", 1},
      {"tts_speak", "main", false, build_settings::panel_url, 2},
      {"tts_speak", "ombel-game", false, build_settings::panel_url, std::nullopt},
      {"plugin:window|close", "main", true, "", std::nullopt},
      {"tts_speak", "main", false, "http://app.example.org/", std::nullopt},
      {"tts_speak", "main", false, "not an address", std::nullopt},
      {"tts_speak", "main", false, "", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto grants =
        services.admit(c.key, c.window, c.window, framework::CommittedPage{c.local, c.address});
    ASSERT_EQ(grants.has_value(), c.grants.has_value()) << c.key << " " << c.address;
    if (grants) {
      EXPECT_EQ(grants->size(), *c.grants) << c.key << " " << c.address;
    }
  }
}

}  // namespace
