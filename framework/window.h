// Window and web view handles: copyable (shared), usable from any thread. Every
// operation is carried out on the event-loop thread, at once when called there,
// otherwise posted and awaited; `close` is always posted.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/committed_page.h"
#include "framework/events.h"
#include "framework/loop.h"
#include "framework/native_webview.h"
#include "framework/reply.h"
#include "framework/status.h"
#include "framework/window_settings.h"

namespace framework {

class App;
class Engine;
class EngineWindow;
class EngineWindowEvents;
struct CallRecord;
class Window;
class Webview;
using WindowHandle = std::shared_ptr<Window>;
using WebviewHandle = std::shared_ptr<Webview>;

// Texts of the window errors the framework reports.
inline constexpr std::string_view window_closed_text = "the window is closed";

// The event with which the framework's own drop handler tells a window's page
// about files dropped on it: {"paths": [...], "position": {"x", "y"}}.
inline constexpr std::string_view drag_drop_event = "shell://drag-drop";

// What the app gives a window it opens.
struct WindowParts {
  std::weak_ptr<App> app{};
  std::shared_ptr<Engine> engine{};
  std::string label{};
  std::string channel_key{};  // the page channel's secret, which only the page API holds
};

// The page side of a window. Every web view is the single web view of its own window, and
// the same object: `window()` and `Window::webview()` give each other.
class Webview {
 public:
  virtual ~Webview() = default;
  Webview(const Webview&) = delete;
  Webview& operator=(const Webview&) = delete;

  std::string label() const { return label_; }
  // Null only once the window is gone.
  WindowHandle window() const;

  // The last committed top-level address ("" before the first commit).
  std::string current_url() const;
  // The page calls are judged by now.
  std::shared_ptr<const CommittedPage> committed_page() const;
  Status navigate(std::string_view url);
  // Cookies, storage and caches of every site.
  Status clear_all_browsing_data();
  // Runs `fn` on the event-loop thread with the engine-level web view.
  Status with_native(std::function<void(NativeWebview&)> fn);

  // Page listeners registered through the page API's event.listen.
  std::uint64_t add_page_listener(std::string_view event);
  bool remove_page_listener(std::string_view event, std::uint64_t id);
  bool has_page_listener(std::string_view event) const;
  // Hands `payload` to this page's listeners of `event`, if it has any.
  Status deliver_event(std::string_view event, const nlohmann::json& payload);
  // The same with the payload as JSON text, handed on unchanged.
  Status deliver_event_text(std::string_view event, std::string_view payload_json);

  // True once the window is gone.
  bool closed() const { return closed_.load(); }

  // Runs `work(EngineWindow&)` on the event-loop thread and gives its result (a Status or
  // std::expected), or the closed-window text once the window is gone, or the loop's text
  // once the loop has ended. For the engine's own desktop.
  template <class F>
  auto on_open(F work) const;

 protected:
  explicit Webview(WindowParts parts);

  // On the event-loop thread: the engine window while the window is open, else null.
  EngineWindow* open_engine_window() const;
  Engine& engine() const { return *engine_; }
  // The engine window, open or not (for a test double's own kind of window).
  EngineWindow* engine_window() const { return engine_window_.get(); }

 private:
  friend class App;
  friend class Window;
  class Events;

  void bind_events(const std::shared_ptr<Window>& self);
  bool run_with_engine_window(const std::function<void(EngineWindow*)>& work) const;
  // The engine's events, on the event-loop thread.
  void take_call(CallRecord call, ReplySink answer);
  void load_committed(std::string_view address);
  void focus_changed(bool focused);
  void window_closed();

  const std::weak_ptr<App> app_;
  const std::shared_ptr<Engine> engine_;
  const std::string label_;
  const std::string channel_key_;
  // Set once, on the event-loop thread, before the window is handed out; kept for the
  // handle's life (an engine window is inert once closed).
  std::shared_ptr<EngineWindow> engine_window_;
  std::shared_ptr<EngineWindowEvents> events_;
  std::atomic<bool> closed_{false};

  mutable std::mutex mutex_;
  std::shared_ptr<const CommittedPage> page_;
  PageListeners listeners_;
  // Event-loop thread only.
  std::vector<std::function<void(bool)>> focus_handlers_;
};

class Window : public Webview, public std::enable_shared_from_this<Window> {
 public:
  explicit Window(WindowParts parts) : Webview(std::move(parts)) {}

  WebviewHandle webview() const;

  Status show();
  Status set_focus();
  Status set_fullscreen(bool fullscreen);
  Status maximize();
  Status unmaximize();
  // Logical (device-independent) pixels.
  Status set_inner_size(double width, double height);
  Status center();
  // Posted: success means the request is queued; the window closes after.
  Status close();
  Status set_decorations(bool decorated);
  Status set_title(std::string_view title);

  std::expected<bool, std::string> is_maximized() const;
  std::expected<bool, std::string> is_fullscreen() const;
  std::expected<bool, std::string> is_decorated() const;
  std::expected<bool, std::string> is_focused() const;
  std::expected<std::string, std::string> title() const;
  // Logical pixels: the web view's area, and the whole window with its frame.
  std::expected<LogicalSize, std::string> inner_size() const;
  std::expected<LogicalSize, std::string> outer_size() const;
  // The frame's top-left corner on the screen.
  std::expected<LogicalPosition, std::string> outer_position() const;
  // Physical pixels per logical pixel.
  std::expected<double, std::string> scale_factor() const;

  // `handler(true)` when the window gains the input focus, `(false)` when it
  // loses it; called on the event-loop thread.
  Status on_focus_changed(std::function<void(bool focused)> handler);
};

inline WindowHandle Webview::window() const {
  return std::const_pointer_cast<Window>(static_cast<const Window*>(this)->shared_from_this());
}

template <class F>
auto Webview::on_open(F work) const {
  using R = std::invoke_result_t<F&, EngineWindow&>;
  std::optional<R> result;
  const bool ran = run_with_engine_window([&](EngineWindow* window) {
    if (window) {
      result.emplace(work(*window));
    } else {
      result.emplace(std::unexpect, std::string(window_closed_text));
    }
  });
  if (!ran || !result) return R(std::unexpect, std::string(loop_not_running_text));
  return std::move(*result);
}

}  // namespace framework
