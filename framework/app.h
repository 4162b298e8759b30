// The running application as commands see it: shared, usable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "framework/desktop.h"
#include "framework/events.h"
#include "framework/invoke_body.h"
#include "framework/reply.h"
#include "framework/resources.h"
#include "framework/runtime.h"
#include "framework/state_registry.h"
#include "framework/status.h"
#include "framework/window.h"
#include "framework/window_settings.h"

namespace framework {

class App;
using AppHandle = std::shared_ptr<App>;

struct AppInfo {
  std::string identifier{};
  std::string name{};
  std::string version{};
};

// What the engine can start before the first window, since no page, store or log line sees
// it: its network process, a look-up of the host the first page comes from (made only when
// requests go there directly), and a web process behind a hidden view that loads nothing,
// which the first window's web view then shares.
struct EngineWarmUp {
  std::string first_host{};
};

class AppBuilder;
class Engine;
struct AppServices;
struct CommandGroup;
struct CommittedPage;
class Dispatcher;

// The application over its web engine: the window registry, events to pages and to the
// process, the state registry, and the intake of page calls. The engine does the rest.
class App : public std::enable_shared_from_this<App> {
 public:
  // `groups`: the command groups besides the builder's (the built-in ones).
  App(std::shared_ptr<Engine> engine, AppBuilder builder, AppServices services, Runtime& runtime,
      std::vector<CommandGroup> groups);
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop on this (the main) thread until it ends; gives the
  // loop's exit code. The setup step runs once when the loop is ready.
  int run();

  const AppInfo& info() const;

  // Typed state registry.
  template <class T, class... Args>
  bool manage(Args&&... args) {
    return state_.manage<T>(std::make_shared<T>(std::forward<Args>(args)...));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return state_.get<T>();
  }

  // Delivers `payload` under `event` to the page listeners of every window,
  // then to the in-process listeners. Fails on an invalid event name.
  virtual Status emit(std::string_view event, const nlohmann::json& payload);
  // The same for a payload given as JSON text: pages get the text as written,
  // so the key order of a fixed record survives (a json object sorts its keys);
  // in-process listeners get its parsed value. Fails on text that is not JSON.
  virtual Status emit_json_text(std::string_view event, std::string_view json_text);
  // The same, to the page listeners of the window `label` only.
  virtual Status emit_to(std::string_view label, std::string_view event,
                         const nlohmann::json& payload);
  using ListenerId = std::uint64_t;
  ListenerId listen(std::string_view event, std::function<void(const nlohmann::json&)> handler);
  void unlisten(ListenerId id);

  WindowHandle get_window(std::string_view label) const;
  std::vector<WindowHandle> windows() const;
  // Labels are unique: a taken label is an error.
  std::expected<WindowHandle, std::string> create_window(WindowSettings settings);

  // On the event-loop thread, before the first window: starts the engine's warm-up there and
  // runs `beside` on a thread of its own meanwhile; returns when both are done, the loop not
  // having turned. `beside` must not wait for the event-loop thread. Anywhere else, or once a
  // window exists, it only runs `beside`.
  void warm_up_engine(const EngineWarmUp& warm_up, const std::function<void()>& beside);

  // Runs `fn` on the event-loop thread: at once when called there, otherwise
  // posted (not awaited). False when the loop no longer runs.
  bool run_on_main(std::function<void()> fn);
  // Asks the event loop to end with `code`; false when that cannot be
  // delivered (the loop is not running).
  bool request_exit(int code);
  // What must happen before the process ends without the loop's help.
  void cleanup_before_exit();

  Runtime& runtime() { return runtime_; }

  // Monitors, window geometry, menus, the web inspector, image decoding.
  Desktop& desktop();
  // Images and menus that pages hold by id.
  ResourceTable& resources() { return resources_; }

  // Admits a call from `webview` by `page` and routes it: a command group for
  // "plugin:" names, else the program's handler. Answers through `answer` once.
  void dispatch_call(WebviewHandle webview, std::string command, InvokeBody body,
                     std::shared_ptr<const CommittedPage> page, ReplySink answer) const;

 protected:
  // Makes the handle of a window about to open (a test double's own kind).
  virtual std::shared_ptr<Window> new_window(const WindowSettings& settings, WindowParts parts);
  // On the event-loop thread: opens a window at `start_address`, its label unchecked.
  std::expected<WindowHandle, std::string> open_window(WindowSettings settings,
                                                       std::string start_address);
  Engine& engine() const { return *engine_; }

 private:
  friend class Webview;
  void window_closed(const Webview* window);

  const std::shared_ptr<Engine> engine_;
  const std::unique_ptr<AppServices> services_;
  const std::unique_ptr<Dispatcher> dispatcher_;
  const std::function<Status(const AppHandle&)> setup_;
  Runtime& runtime_;
  StateRegistry state_;
  ListenerRegistry listeners_;
  ResourceTable resources_;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Window>> windows_;
};

}  // namespace framework
