// Downloads a page starts, on WebView2: saved without a question in the user's Downloads
// folder, under a name of their own that no existing file has ("name (1).ext", ...).
#pragma once

#include "framework/win32/webview2.h"

namespace framework::win32 {

// Takes over `view`'s downloads; a view too old to offer them keeps WebView2's own way.
void watch_downloads(webview2::ICoreWebView2& view);

}  // namespace framework::win32
