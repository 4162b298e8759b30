// The test double's engine: a loop that runs posted work at once on the poster's thread (one
// thread at a time), windows that keep their state in memory and record every operation, and
// a desktop the test sets up.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/engine.h"
#include "framework/runtime.h"
#include "framework/testing/fake_desktop.h"

namespace framework::testing {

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

class FakeEngineWindow : public EngineWindow {
 public:
  explicit FakeEngineWindow(const EngineWindowSetup& setup);

  Status load(const std::string& address) override;
  void send_event(std::string_view event, std::string_view payload_json) override;
  NativeWebview& native() override { return native_; }
  void clear_browsing_data(std::function<void(Status)> done) override;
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
  void* native_handle() const override { return nullptr; }

  // Test side; the events are sent on the fake loop.
  std::vector<std::string> operations() const;
  void clear_operations();
  void fail_next(std::string operation, std::string text);
  void commit(std::string address);
  void set_focused(bool focused);
  bool gone() const;
  FakeNativeWebview& fake_native() { return native_; }
  std::vector<std::pair<std::string, nlohmann::json>> delivered_events() const;
  std::vector<std::pair<std::string, std::string>> delivered_texts() const;

 private:
  Status record(std::string operation);

  std::weak_ptr<EngineWindowEvents> events_;
  mutable std::mutex mutex_;
  std::string title_;
  bool maximized_ = false;
  bool fullscreen_ = false;
  bool decorated_ = true;
  bool focused_ = false;
  bool gone_ = false;
  LogicalSize size_;
  LogicalPosition position_;
  std::vector<std::string> operations_;
  std::map<std::string, std::string> failures_;
  std::vector<std::pair<std::string, nlohmann::json>> delivered_;
  std::vector<std::pair<std::string, std::string>> delivered_texts_;
  FakeNativeWebview native_;
};

class FakeEngine : public Engine {
 public:
  FakeEngine();

  // Runs the setup once, then gives the first requested exit code (0 when none). A failed
  // setup gives 1 and its text in `setup_error()`.
  int run(std::function<Status()> ready) override;
  bool on_loop_thread() const override;
  bool post(std::move_only_function<void()> work) override;
  bool quit(std::optional<int> exit_code) override;
  // Records the warm-up and runs `beside` on a thread of its own, as the engine does.
  void warm_up(const EngineWarmUp& warm_up, const std::function<void()>& beside) override;
  void before_exit() override;
  std::string new_channel_key() override;
  std::expected<std::shared_ptr<EngineWindow>, std::string> create_window(
      EngineWindowSetup setup) override;
  Desktop& desktop() override { return desktop_; }

  // Test side.
  // Runs `work` on the fake loop whether or not the loop is said to run.
  void on_loop(const std::function<void()>& work);
  Runtime& runtime() { return runtime_; }
  FakeDesktop& fake_desktop() { return desktop_; }
  struct WarmUp {
    EngineWarmUp settings;
    std::vector<std::string> windows_then;  // the labels of the windows open at the time
  };
  std::vector<WarmUp> warm_ups() const;
  std::vector<int> exit_requests() const;
  void set_loop_running(bool running);
  int cleanups() const;
  std::optional<std::string> setup_error() const;

 private:
  Runtime runtime_;
  FakeDesktop desktop_;
  // Held while posted work runs: the test's threads take turns as the event-loop thread.
  std::recursive_mutex loop_;
  std::atomic<std::thread::id> loop_thread_{};
  std::atomic<bool> loop_running_{true};

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::weak_ptr<FakeEngineWindow>>> windows_;
  std::vector<WarmUp> warm_ups_;
  std::vector<int> exit_requests_;
  int cleanups_ = 0;
  int keys_ = 0;
  bool setup_done_ = false;
  std::optional<std::string> setup_error_;
};

}  // namespace framework::testing
