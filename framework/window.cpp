// The window's operations: each runs on the event loop with the engine window, or answers
// the closed-window text once it is gone.
#include "framework/window.h"

#include <mutex>

#include "framework/engine.h"

namespace framework {

WebviewHandle Window::webview() const {
  return std::const_pointer_cast<Window>(shared_from_this());
}

Status Window::show() {
  return on_open([](EngineWindow& window) { return window.show(); });
}

Status Window::set_focus() {
  return on_open([](EngineWindow& window) { return window.set_focus(); });
}

Status Window::set_fullscreen(bool fullscreen) {
  return on_open([&](EngineWindow& window) { return window.set_fullscreen(fullscreen); });
}

Status Window::maximize() {
  return on_open([](EngineWindow& window) { return window.maximize(); });
}

Status Window::unmaximize() {
  return on_open([](EngineWindow& window) { return window.unmaximize(); });
}

Status Window::set_inner_size(double width, double height) {
  return on_open([&](EngineWindow& window) -> Status {
    if (!(width >= 1 && height >= 1 && width < 1e6 && height < 1e6)) {
      return std::unexpected(std::string("the window size must be between 1 and 1000000"));
    }
    return window.set_inner_size(width, height);
  });
}

Status Window::center() {
  return on_open([](EngineWindow& window) { return window.center(); });
}

Status Window::close() {
  if (closed()) return std::unexpected(std::string(window_closed_text));
  // An engine that runs posted work at once (the test double's) has the outcome by the time
  // the post returns; a queued close counts as done.
  struct Outcome {
    std::mutex mutex;
    Status status;
  };
  auto outcome = std::make_shared<Outcome>();
  const bool posted = engine().post([self = shared_from_this(), outcome] {
    EngineWindow* window = self->open_engine_window();
    if (!window) return;
    auto status = window->close();
    std::lock_guard lock(outcome->mutex);
    outcome->status = std::move(status);
  });
  if (!posted) return std::unexpected(std::string(loop_not_running_text));
  std::lock_guard lock(outcome->mutex);
  return outcome->status;
}

Status Window::set_decorations(bool decorated) {
  return on_open([&](EngineWindow& window) { return window.set_decorations(decorated); });
}

Status Window::set_title(std::string_view title) {
  return on_open([&](EngineWindow& window) { return window.set_title(title); });
}

std::expected<bool, std::string> Window::is_maximized() const {
  return on_open([](EngineWindow& window) { return window.is_maximized(); });
}

std::expected<bool, std::string> Window::is_fullscreen() const {
  return on_open([](EngineWindow& window) { return window.is_fullscreen(); });
}

std::expected<bool, std::string> Window::is_decorated() const {
  return on_open([](EngineWindow& window) { return window.is_decorated(); });
}

std::expected<bool, std::string> Window::is_focused() const {
  return on_open([](EngineWindow& window) { return window.is_focused(); });
}

std::expected<std::string, std::string> Window::title() const {
  return on_open([](EngineWindow& window) { return window.title(); });
}

std::expected<LogicalSize, std::string> Window::inner_size() const {
  return on_open([](EngineWindow& window) { return window.inner_size(); });
}

std::expected<LogicalSize, std::string> Window::outer_size() const {
  return on_open([](EngineWindow& window) { return window.outer_size(); });
}

std::expected<LogicalPosition, std::string> Window::outer_position() const {
  return on_open([](EngineWindow& window) { return window.outer_position(); });
}

std::expected<double, std::string> Window::scale_factor() const {
  return on_open([](EngineWindow& window) { return window.scale_factor(); });
}

Status Window::on_focus_changed(std::function<void(bool focused)> handler) {
  return on_open([&](EngineWindow&) -> Status {
    focus_handlers_.push_back(std::move(handler));
    return {};
  });
}

}  // namespace framework
