// An in-memory stand-in for the framework, so that command bodies and the
// setup step run in unit tests without GTK: the framework's own core over a fake
// engine (fake_engine.h), with windows that record every operation, captured
// answers, the state registry, emitted events and exit requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/app_builder.h"
#include "framework/app_services.h"
#include "framework/invoke.h"
#include "framework/testing/fake_desktop.h"
#include "framework/testing/fake_engine.h"

namespace framework::testing {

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

class FakeWindow : public Window {
 public:
  FakeWindow(WindowParts parts, WindowSettings settings);

  // Test side.
  const WindowSettings& settings() const { return settings_; }
  // Every operation in call order: "show", "set_focus", "set_fullscreen false",
  // "maximize", "unmaximize", "set_inner_size 1280x800", "center", "close",
  // "set_decorations true", "set_title T", "navigate URL",
  // "clear_all_browsing_data"; "(failed)" after one that failed.
  std::vector<std::string> operations() const;
  void clear_operations();
  // The next call of `operation` (its first word) fails with `text`.
  void fail_next(std::string operation, std::string text);
  // As if the page committed a new top-level address.
  void set_current_url(std::string url);
  void set_focused(bool focused);  // calls the focus handlers
  FakeNativeWebview& native();
  std::vector<std::pair<std::string, nlohmann::json>> delivered_events() const;
  // The same payloads as the page got their text.
  std::vector<std::pair<std::string, std::string>> delivered_texts() const;

 private:
  FakeEngineWindow& fake() const;
  FakeEngine& fake_engine() const;

  WindowSettings settings_;
};

struct EmittedEvent {
  std::optional<std::string> target;  // a window label for emit_to
  std::string event;
  nlohmann::json payload;
  std::string text{};  // the payload as the pages got it
};

class FakeApp : public App {
 public:
  // Without `services.admit` every call is admitted.
  static std::shared_ptr<FakeApp> create(AppBuilder builder = {}, AppServices services = {});
  FakeApp(AppBuilder builder, AppServices services);

  Status emit(std::string_view event, const nlohmann::json& payload) override;
  Status emit_json_text(std::string_view event, std::string_view json_text) override;
  Status emit_to(std::string_view label, std::string_view event,
                 const nlohmann::json& payload) override;

  // Test side.
  using WarmUp = FakeEngine::WarmUp;
  std::vector<WarmUp> warm_ups() const;
  FakeDesktop& fake_desktop();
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
  std::shared_ptr<Window> new_window(const WindowSettings& settings, WindowParts parts) override;

 private:
  FakeApp(std::shared_ptr<FakeEngine> engine, AppBuilder builder, AppServices services);
  FakeEngine& fake_engine() const;
  Status record_emit(EmittedEvent event);

  mutable std::mutex mutex_;
  std::vector<EmittedEvent> emitted_;
  std::optional<std::string> emit_failure_;
};

// The engine's build over the test double, for code that builds its application itself:
// gives a FakeApp, or, after `pause`, fails with `failure` as an engine that cannot start does.
AppBuild fake_engine(std::optional<std::string> failure = std::nullopt,
                     std::chrono::milliseconds pause = {});

}  // namespace framework::testing
