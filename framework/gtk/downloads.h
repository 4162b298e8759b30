// Downloads that web content starts, in every window: saved in the user's download folder
// under a name that no file there has, so no existing file is replaced, cut or deleted.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace framework::gtk {

// Watches the downloads of every web view of `context`; `started` hears of each one with
// the view that started it (null when none did).
void watch_downloads(WebKitWebContext* context, std::function<void(WebKitWebView*)> started);

}  // namespace framework::gtk
