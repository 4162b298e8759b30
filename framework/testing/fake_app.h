// An in-memory stand-in for the framework, so that command bodies and the
// setup step run in unit tests without GTK: windows with labels and
// addresses, a record of every window operation, captured answers, the state
// registry, emitted events and exit requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/app_builder.h"
#include "framework/app_services.h"
#include "framework/dispatcher.h"
#include "framework/events.h"
#include "framework/invoke.h"
#include "framework/testing/fake_desktop.h"

namespace framework::testing {

class FakeApp;

// What a call was answered with, once it was.
class CapturedReply {
 public:
  bool answered() const;
  int answers() const;  // how many answers arrived: more than one is a fault
  std::optional<Reply> reply() const;
  // Waits (for calls answered by a task) until answered; false on time-out.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  ReplySink sink();

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::optional<Reply> reply;
    int answers = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class FakeNativeWebview : public NativeWebview {
 public:
  void set_builtin_error_page_enabled(bool enabled) override;
  void add_navigation_completed(std::function<void(const NavigationCompleted&)> handler) override;
  void load_html(std::string_view html) override;

  // Test side.
  std::optional<bool> builtin_error_page_enabled() const;
  std::vector<std::string> loaded_html() const;
  void complete_navigation(const NavigationCompleted& event);
  std::size_t navigation_handlers() const;

 private:
  mutable std::mutex mutex_;
  std::optional<bool> error_page_;
  std::vector<std::string> html_;
  std::vector<std::function<void(const NavigationCompleted&)>> handlers_;
};

class FakeWindow : public Window, public Webview, public std::enable_shared_from_this<FakeWindow> {
 public:
  FakeWindow(WindowSettings settings, std::string url);

  // Window
  std::string label() const override;
  WebviewHandle webview() const override;
  Status show() override;
  Status set_focus() override;
  Status set_fullscreen(bool fullscreen) override;
  Status maximize() override;
  Status unmaximize() override;
  Status set_inner_size(double width, double height) override;
  Status center() override;
  Status close() override;
  Status set_decorations(bool decorated) override;
  Status set_title(std::string_view title) override;
  std::expected<bool, std::string> is_maximized() const override;
  std::expected<bool, std::string> is_fullscreen() const override;
  std::expected<bool, std::string> is_decorated() const override;
  std::expected<bool, std::string> is_focused() const override;
  std::expected<std::string, std::string> title() const override;
  std::expected<LogicalSize, std::string> inner_size() const override;
  std::expected<LogicalSize, std::string> outer_size() const override;
  std::expected<LogicalPosition, std::string> outer_position() const override;
  std::expected<double, std::string> scale_factor() const override;
  Status on_focus_changed(std::function<void(bool focused)> handler) override;

  // Webview
  WindowHandle window() const override;
  std::string current_url() const override;
  Status navigate(std::string_view url) override;
  Status clear_all_browsing_data() override;
  Status with_native(std::function<void(NativeWebview&)> fn) override;
  std::uint64_t add_page_listener(std::string_view event) override;
  bool remove_page_listener(std::string_view event, std::uint64_t id) override;
  bool has_page_listener(std::string_view event) const override;
  Status deliver_event(std::string_view event, const nlohmann::json& payload) override;
  Status deliver_event_text(std::string_view event, std::string_view payload_json) override;

  // Test side.
  const WindowSettings& settings() const { return settings_; }
  // Every operation in call order: "show", "set_focus", "set_fullscreen false",
  // "maximize", "unmaximize", "set_inner_size 1280x800", "center", "close",
  // "set_decorations true", "set_title T", "navigate URL",
  // "clear_all_browsing_data".
  std::vector<std::string> operations() const;
  void clear_operations();
  // The next call of `operation` (its first word) fails with `text`.
  void fail_next(std::string operation, std::string text);
  // As if the page committed a new top-level address.
  void set_current_url(std::string url);
  void set_focused(bool focused);  // calls the focus handlers
  bool closed() const;
  FakeNativeWebview& native() { return native_; }
  std::vector<std::pair<std::string, nlohmann::json>> delivered_events() const;
  // The same payloads as the page got their text.
  std::vector<std::pair<std::string, std::string>> delivered_texts() const;

 private:
  Status record(std::string operation);

  WindowSettings settings_;
  mutable std::mutex mutex_;
  std::string url_;
  std::string title_;
  bool maximized_ = false;
  bool fullscreen_ = false;
  bool decorated_ = true;
  bool focused_ = false;
  bool closed_ = false;
  LogicalSize size_;
  LogicalPosition position_;
  std::vector<std::string> operations_;
  std::map<std::string, std::string> failures_;
  std::vector<std::function<void(bool)>> focus_handlers_;
  std::vector<std::pair<std::string, nlohmann::json>> delivered_;
  std::vector<std::pair<std::string, std::string>> delivered_texts_;
  PageListeners listeners_;
  FakeNativeWebview native_;
};

struct EmittedEvent {
  std::optional<std::string> target;  // a window label for emit_to
  std::string event;
  nlohmann::json payload;
  std::string text{};  // the payload as the pages got it
};

class FakeApp : public App, public std::enable_shared_from_this<FakeApp> {
 public:
  // Without `services.admit` every call is admitted.
  static std::shared_ptr<FakeApp> create(AppBuilder builder = {}, AppServices services = {});
  FakeApp(AppBuilder builder, AppServices services);

  // Runs the setup step once, then gives the first requested exit code (0 when
  // none). A failed setup step gives 1 and its text in `setup_error()`.
  int run() override;
  const AppInfo& info() const override { return services_.info; }
  Status emit(std::string_view event, const nlohmann::json& payload) override;
  Status emit_json_text(std::string_view event, std::string_view json_text) override;
  Status emit_to(std::string_view label, std::string_view event,
                 const nlohmann::json& payload) override;
  ListenerId listen(std::string_view event,
                    std::function<void(const nlohmann::json&)> handler) override;
  void unlisten(ListenerId id) override;
  WindowHandle get_window(std::string_view label) const override;
  std::vector<WindowHandle> windows() const override;
  std::expected<WindowHandle, std::string> create_window(WindowSettings settings) override;
  // Records the warm-up and runs `beside` on a thread of its own, as the engine does.
  void warm_up_engine(const EngineWarmUp& warm_up, const std::function<void()>& beside) override;
  bool run_on_main(std::function<void()> fn) override;
  bool request_exit(int code) override;
  void cleanup_before_exit() override;
  Runtime& runtime() override { return runtime_; }
  Desktop& desktop() override { return desktop_; }

  // Test side.
  struct WarmUp {
    EngineWarmUp settings;
    std::vector<std::string> windows_then;  // the labels of the windows open at the time
  };
  std::vector<WarmUp> warm_ups() const;
  FakeDesktop& fake_desktop() { return desktop_; }
  std::shared_ptr<FakeWindow> fake_window(std::string_view label) const;
  // A window as if it existed already (no settings beyond label and address).
  std::shared_ptr<FakeWindow> add_window(std::string label, std::string url);
  // The whole road of a page call: admission by the window's current address,
  // then a command group or the program's handler.
  CapturedReply call(std::string_view label, std::string command,
                     InvokeBody body = nlohmann::json::object());
  // A call handed straight to a command body, past admission.
  std::pair<Invoke, CapturedReply> make_invoke(std::string_view label, std::string command,
                                               InvokeBody body = nlohmann::json::object());
  std::vector<EmittedEvent> emitted() const;
  std::vector<int> exit_requests() const;
  // Off: exit requests are not delivered.
  void set_loop_running(bool running);
  int cleanups() const;
  // Setup error of the last run.
  std::optional<std::string> setup_error() const;
  // Failing emissions, for code that must ignore them.
  void fail_emits(std::optional<std::string> text);

 protected:
  StateRegistry& state_registry() override { return state_; }
  const StateRegistry& state_registry() const override { return state_; }

 private:
  AppBuilder builder_;
  AppServices services_;
  Dispatcher dispatcher_;
  Runtime runtime_;
  FakeDesktop desktop_;
  StateRegistry state_;
  ListenerRegistry listeners_;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeWindow>> windows_;
  std::vector<EmittedEvent> emitted_;
  std::vector<WarmUp> warm_ups_;
  std::vector<int> exit_requests_;
  bool loop_running_ = true;
  int cleanups_ = 0;
  bool setup_done_ = false;
  std::optional<std::string> setup_error_;
  std::optional<std::string> emit_failure_;
};

// The engine's build over the test double, for code that builds its application itself:
// gives a FakeApp, or, after `pause`, fails with `failure` as an engine that cannot start does.
AppBuild fake_engine(std::optional<std::string> failure = std::nullopt,
                     std::chrono::milliseconds pause = {});

}  // namespace framework::testing
