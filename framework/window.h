// Window and web view handles: copyable (shared), usable from any thread. Every
// operation is carried out on the event-loop thread, at once when called there,
// otherwise posted and awaited; `close` is always posted.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/native_webview.h"
#include "framework/status.h"
#include "framework/window_settings.h"

namespace framework {

class Window;
class Webview;
using WindowHandle = std::shared_ptr<Window>;
using WebviewHandle = std::shared_ptr<Webview>;

class Webview {
 public:
  virtual ~Webview() = default;

  virtual std::string label() const = 0;
  // Every web view is the single web view of its own window; null only once
  // the window is gone.
  virtual WindowHandle window() const = 0;

  // The last committed top-level address ("" before the first commit).
  virtual std::string current_url() const = 0;
  virtual Status navigate(std::string_view url) = 0;
  // Cookies, storage and caches of every site.
  virtual Status clear_all_browsing_data() = 0;
  // Runs `fn` on the event-loop thread with the engine-level web view.
  virtual Status with_native(std::function<void(NativeWebview&)> fn) = 0;

  // Page listeners registered through the page API's event.listen.
  virtual std::uint64_t add_page_listener(std::string_view event) = 0;
  virtual bool remove_page_listener(std::string_view event, std::uint64_t id) = 0;
  virtual bool has_page_listener(std::string_view event) const = 0;
  // Hands `payload` to this page's listeners of `event`, if it has any.
  virtual Status deliver_event(std::string_view event, const nlohmann::json& payload) = 0;
  // The same with the payload as JSON text, handed on unchanged.
  virtual Status deliver_event_text(std::string_view event, std::string_view payload_json) = 0;
};

class Window {
 public:
  virtual ~Window() = default;

  virtual std::string label() const = 0;
  virtual WebviewHandle webview() const = 0;

  virtual Status show() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_fullscreen(bool fullscreen) = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  // Logical (device-independent) pixels.
  virtual Status set_inner_size(double width, double height) = 0;
  virtual Status center() = 0;
  // Posted: success means the request is queued; the window closes after.
  virtual Status close() = 0;
  virtual Status set_decorations(bool decorated) = 0;
  virtual Status set_title(std::string_view title) = 0;

  virtual std::expected<bool, std::string> is_maximized() const = 0;
  virtual std::expected<bool, std::string> is_fullscreen() const = 0;
  virtual std::expected<bool, std::string> is_decorated() const = 0;
  virtual std::expected<bool, std::string> is_focused() const = 0;
  virtual std::expected<std::string, std::string> title() const = 0;
  // Logical pixels: the web view's area, and the whole window with its frame.
  virtual std::expected<LogicalSize, std::string> inner_size() const = 0;
  virtual std::expected<LogicalSize, std::string> outer_size() const = 0;
  // The frame's top-left corner on the screen.
  virtual std::expected<LogicalPosition, std::string> outer_position() const = 0;
  // Physical pixels per logical pixel.
  virtual std::expected<double, std::string> scale_factor() const = 0;

  // `handler(true)` when the window gains the input focus, `(false)` when it
  // loses it; called on the event-loop thread.
  virtual Status on_focus_changed(std::function<void(bool focused)> handler) = 0;

  // Web view conveniences: every window holds exactly one.
  std::string current_url() const;
  Status navigate(std::string_view url);
  Status clear_all_browsing_data();
  Status with_native(std::function<void(NativeWebview&)> fn);
};

// Texts of the window errors the framework reports.
inline constexpr std::string_view window_closed_text = "the window is closed";

}  // namespace framework
