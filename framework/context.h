// The application context: the compiled-in, read-only record the framework starts from.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/acl.h"
#include "framework/app_services.h"
#include "framework/semver.h"

namespace framework {

// Pixels row by row from the top, 4 bytes each: red, green, blue, alpha.
struct IconImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One embedded front-end file, stored Brotli-compressed.
struct StoredAsset {
  std::string_view path;  // "/index.html"
  std::span<const std::uint8_t> brotli;
};

// The local front end: path -> stored bytes over static storage; get() decodes.
class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const StoredAsset> files) : files_(files) {}

  // The decoded file, or nothing for a path the table does not hold (or whose stored bytes
  // do not decode, which only a broken build can cause).
  std::optional<std::string> get(std::string_view path) const;
  std::vector<std::string_view> paths() const;

  // Hashes of inline scripts and styles for a content security policy, for every page and
  // per page. This program sets no policy, so both stay empty.
  const std::vector<std::string>& global_csp_hashes() const { return global_csp_hashes_; }
  const std::map<std::string, std::vector<std::string>, std::less<>>& page_csp_hashes() const {
    return page_csp_hashes_;
  }

 private:
  std::span<const StoredAsset> files_;
  std::vector<std::string> global_csp_hashes_;
  std::map<std::string, std::vector<std::string>, std::less<>> page_csp_hashes_;
};

// The settings this build sets; everything else keeps the framework's defaults. The
// framework creates no window by itself: the setup step creates the main window.
struct AppSettings {
  std::string identifier;
  std::optional<std::string> product_name;
  std::string version;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> publisher;
  std::string frontend_dist;              // relative to the configuration folder
  std::vector<std::string> bundle_icons;  // in packaging order
  bool with_global_api = false;           // the page API as a global object on every page
  bool freeze_prototype = false;
  std::optional<std::string> csp;         // release builds
  std::optional<std::string> dev_csp;     // development builds
  std::vector<std::string> capabilities;  // empty: the capability arrives resolved
  std::optional<std::string> tray_icon;
  std::map<std::string, std::string, std::less<>> plugins;  // name -> JSON settings
};

struct PackageDetails {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view code_name;
};

struct AppContext {
  AppSettings settings;
  AssetTable assets;
  IconImage default_window_icon;
  std::optional<IconImage> tray_icon;
  PackageDetails package;
  CommandAuthority authority;
  std::vector<std::string> page_api_scripts;  // injected into every page
};

// The framework's view of a context, which it keeps alive: the admission check over the
// authority (refusal as nothing, never as an empty list), the asset lookup, the window icon,
// the page API scripts and the address patterns of the documents that get them.
AppServices make_app_services(std::shared_ptr<const AppContext> context);

}  // namespace framework
