/*
 * Answers desktop queries from values a test has set and keeps what callers changed or asked for,
 * all under one mutex. Facts about a window come from two sources: entries stored under its label,
 * and the window itself for its title and live states. Monitor lookup and webview bounds both
 * build on those combined facts, so they fail when the window cannot answer. The mutex is not
 * recursive, so it is released before a window or decoder is called.
 */
#include "framework/testing/fake_desktop.h"

namespace framework::testing {

std::expected<std::vector<MonitorInfo>, std::string> FakeDesktop::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

// The first monitor in the list counts as the primary one. An empty list is a successful answer
// without a monitor, not an error.
std::expected<std::optional<MonitorInfo>, std::string> FakeDesktop::primary_monitor() {
  std::lock_guard lock(mutex_);
  if (monitors_.empty()) return std::nullopt;
  return monitors_.front();
}

std::expected<std::optional<MonitorInfo>, std::string> FakeDesktop::current_monitor(
    Window& window) {
  // Fetched before the lock below, because window_facts takes the same mutex and would deadlock if
  // it were already held.
  auto facts = window_facts(window);
  if (!facts) return std::unexpected(facts.error());
  std::lock_guard lock(mutex_);
  return monitor_at(monitors_, facts->outer_position);
}

std::expected<PhysicalPosition, std::string> FakeDesktop::cursor_position() {
  std::lock_guard lock(mutex_);
  return cursor_;
}

std::expected<WindowFacts, std::string> FakeDesktop::window_facts(Window& window) {
  // A window the test said nothing about is a plain visible one.
  WindowFacts facts{.visible = true};
  {
    std::lock_guard lock(mutex_);
    if (auto it = facts_.find(window.label()); it != facts_.end()) facts = it->second;
    // The app theme wins over a theme given through set_facts. Without one, the stored theme
    // stays.
    if (app_theme_) facts.theme = *app_theme_;
  }
  auto title = window.title();
  auto maximized = window.is_maximized();
  auto fullscreen = window.is_fullscreen();
  auto decorated = window.is_decorated();
  auto focused = window.is_focused();
  // If a single query fails, the whole answer fails with the common closed-window text, whatever
  // the query's own error said.
  if (!title || !maximized || !fullscreen || !decorated || !focused) {
    return std::unexpected(std::string(window_closed_text));
  }
  facts.title = *title;
  facts.maximized = *maximized;
  facts.fullscreen = *fullscreen;
  facts.decorated = *decorated;
  facts.focused = *focused;
  return facts;
}

// Goes through the window instead of changing facts_, because window_facts reads the maximized
// state from the window and would overwrite a stored value.
Status FakeDesktop::toggle_maximize(Window& window) {
  auto maximized = window.is_maximized();
  if (!maximized) return std::unexpected(maximized.error());
  return *maximized ? window.unmaximize() : window.maximize();
}

Status FakeDesktop::set_window_visible(Window& window, bool visible) {
  std::lock_guard lock(mutex_);
  // An existing entry keeps its other facts and only visibility changes. A missing one starts from
  // the same default that window_facts uses.
  facts_.try_emplace(window.label(), WindowFacts{.visible = true}).first->second.visible = visible;
  return {};
}

Status FakeDesktop::set_app_theme(std::optional<Theme> theme) {
  std::lock_guard lock(mutex_);
  app_theme_ = theme;
  return {};
}

std::optional<Theme> FakeDesktop::app_theme() const {
  std::lock_guard lock(mutex_);
  return app_theme_;
}

Status FakeDesktop::toggle_devtools(Webview& webview) {
  std::lock_guard lock(mutex_);
  // A label seen for the first time starts as false, so the first toggle opens the tools and the
  // second closes them.
  auto& open = devtools_[webview.label()];
  open = !open;
  return {};
}

std::expected<bool, std::string> FakeDesktop::devtools_open(Webview& webview) {
  std::lock_guard lock(mutex_);
  auto it = devtools_.find(webview.label());
  return it != devtools_.end() && it->second;
}

// The webview fills its window from the origin. Its size is the inner_size stored through
// set_facts, not one read from the window.
std::expected<WebviewBounds, std::string> FakeDesktop::webview_bounds(Webview& webview) {
  auto window = webview.window();
  if (!window) return std::unexpected(std::string(window_closed_text));
  auto facts = window_facts(*window);
  if (!facts) return std::unexpected(facts.error());
  return WebviewBounds{.position = {0, 0}, .size = facts->inner_size};
}

Status FakeDesktop::set_window_menu(Window& window, std::shared_ptr<MenuNode> menu) {
  std::lock_guard lock(mutex_);
  // A null menu removes the entry, so window_menu then gives null just as for a window that never
  // had one.
  if (menu) {
    menus_[window.label()] = std::move(menu);
  } else {
    menus_.erase(window.label());
  }
  return {};
}

std::shared_ptr<MenuNode> FakeDesktop::window_menu(Window& window) {
  std::lock_guard lock(mutex_);
  auto it = menus_.find(window.label());
  return it == menus_.end() ? nullptr : it->second;
}

Status FakeDesktop::popup_menu(Window& window, std::shared_ptr<MenuNode> menu,
                               std::optional<MenuAnchor> anchor) {
  std::lock_guard lock(mutex_);
  popups_.push_back({window.label(), std::move(menu), anchor});
  return {};
}

void FakeDesktop::menus_changed() {
  std::lock_guard lock(mutex_);
  ++menu_changes_;
}

std::expected<Image, std::string> FakeDesktop::decode_image(std::span<const std::uint8_t> bytes) {
  // The decoder is copied out and run without the lock, so it may call back into this desktop.
  std::function<std::expected<Image, std::string>(std::span<const std::uint8_t>)> decoder;
  {
    std::lock_guard lock(mutex_);
    decoder = decoder_;
  }
  if (!decoder) return std::unexpected(std::string("no image decoder"));
  return decoder(bytes);
}

void FakeDesktop::set_monitors(std::vector<MonitorInfo> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void FakeDesktop::set_cursor(PhysicalPosition position) {
  std::lock_guard lock(mutex_);
  cursor_ = position;
}

void FakeDesktop::set_facts(std::string label, WindowFacts facts) {
  std::lock_guard lock(mutex_);
  // Replaces the whole entry, including a visibility set earlier through set_window_visible.
  facts_[std::move(label)] = std::move(facts);
}

void FakeDesktop::set_decoder(
    std::function<std::expected<Image, std::string>(std::span<const std::uint8_t>)> decoder) {
  std::lock_guard lock(mutex_);
  decoder_ = std::move(decoder);
}

std::vector<FakeDesktop::Popup> FakeDesktop::popups() const {
  std::lock_guard lock(mutex_);
  return popups_;
}

int FakeDesktop::menu_changes() const {
  std::lock_guard lock(mutex_);
  return menu_changes_;
}

}  // namespace framework::testing
