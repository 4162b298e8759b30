#include "framework/window.h"

namespace framework {

std::string Window::current_url() const {
  auto view = webview();
  return view ? view->current_url() : std::string();
}

Status Window::navigate(std::string_view url) {
  auto view = webview();
  if (!view) return std::unexpected(std::string(window_closed_text));
  return view->navigate(url);
}

Status Window::clear_all_browsing_data() {
  auto view = webview();
  if (!view) return std::unexpected(std::string(window_closed_text));
  return view->clear_all_browsing_data();
}

Status Window::with_native(std::function<void(NativeWebview&)> fn) {
  auto view = webview();
  if (!view) return std::unexpected(std::string(window_closed_text));
  return view->with_native(std::move(fn));
}

}  // namespace framework
