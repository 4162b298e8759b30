// What the framework needs of the program's application context, in a form
// the framework owns: identity, local pages, the window icon, the admission
// question and the page API scripts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/committed_page.h"
#include "framework/window_settings.h"

namespace framework {

struct CommandGrant;

// The grants that admit `key` from this window, web view and page; nothing
// means refused.
using AccessCheck = std::function<std::optional<std::vector<const CommandGrant*>>(
    std::string_view key, std::string_view window_label, std::string_view webview_label,
    const CommittedPage& page)>;

// A page of the asset table, decoded; nothing when the table has no such path
// ("/index.html").
using AssetLookup = std::function<std::optional<std::string>(std::string_view path)>;

struct AppServices {
  AppInfo info{};
  AssetLookup asset{};
  WindowIcon default_window_icon{};
  AccessCheck admit{};
  // Injected, in order, into every top-level document whose address the pages
  // below admit, before the page's own scripts.
  std::vector<std::string> page_api_scripts{};
  // Remote page patterns as the capability writes them ("https://app.example.org",
  // "https://*.example.org"), judged as admission judges them: host and port.
  std::vector<std::string> page_api_pages{};
  bool page_api_local_pages = false;  // the app's own pages on the local scheme
};

}  // namespace framework
