// Downloads that web content starts, in every window: saved in the user's download folder
// under a name that no file there has, so no existing file is replaced, cut or deleted.
#pragma once

#include <webkit2/webkit2.h>

namespace framework::gtk {

// Decides where every download of every web view of `context` goes.
void watch_downloads(WebKitWebContext* context);

}  // namespace framework::gtk
