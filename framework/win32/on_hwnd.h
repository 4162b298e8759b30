// The desktop's way onto a window of ours: on the event loop, with its HWND.
#pragma once

#include <windows.h>

#include <string>
#include <type_traits>

#include "framework/window.h"
#include "framework/win32/win32_window.h"

namespace framework::win32 {

// Runs `work(HWND, Win32Window&)` on the event loop with the window's own parts, or answers
// that it is closed (or not one of ours).
template <class F>
auto on_hwnd(const Webview& window, F work) {
  return window.on_open([&](EngineWindow& engine_window) {
    using R = std::invoke_result_t<F&, HWND, Win32Window&>;
    auto* ours = dynamic_cast<Win32Window*>(&engine_window);
    HWND hwnd = ours ? static_cast<HWND>(ours->native_handle()) : nullptr;
    if (!hwnd) {
      return R(std::unexpect, std::string(ours ? window_closed_text
                                                : "the window does not belong to this desktop"));
    }
    return work(hwnd, *ours);
  });
}

}  // namespace framework::win32
