// The running application as commands see it: shared, usable from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "framework/desktop.h"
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

class App {
 public:
  virtual ~App() = default;

  // Runs the event loop on this (the main) thread until it ends; gives the
  // loop's exit code. The setup step runs once when the loop is ready.
  virtual int run() = 0;

  virtual const AppInfo& info() const = 0;

  // Typed state registry.
  template <class T, class... Args>
  bool manage(Args&&... args) {
    return state_registry().manage<T>(std::make_shared<T>(std::forward<Args>(args)...));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return state_registry().get<T>();
  }

  // Delivers `payload` under `event` to the page listeners of every window,
  // then to the in-process listeners. Fails on an invalid event name.
  virtual Status emit(std::string_view event, const nlohmann::json& payload) = 0;
  // The same for a payload given as JSON text: pages get the text as written,
  // so the key order of a fixed record survives (a json object sorts its keys);
  // in-process listeners get its parsed value. Fails on text that is not JSON.
  virtual Status emit_json_text(std::string_view event, std::string_view json_text) = 0;
  // The same, to the page listeners of the window `label` only.
  virtual Status emit_to(std::string_view label, std::string_view event,
                         const nlohmann::json& payload) = 0;
  using ListenerId = std::uint64_t;
  virtual ListenerId listen(std::string_view event,
                            std::function<void(const nlohmann::json&)> handler) = 0;
  virtual void unlisten(ListenerId id) = 0;

  virtual WindowHandle get_window(std::string_view label) const = 0;
  virtual std::vector<WindowHandle> windows() const = 0;
  // Labels are unique: a taken label is an error.
  virtual std::expected<WindowHandle, std::string> create_window(WindowSettings settings) = 0;

  // On the event-loop thread, before the first window: starts the engine's warm-up there and
  // runs `beside` on a thread of its own meanwhile; returns when both are done, the loop not
  // having turned. `beside` must not wait for the event-loop thread. Anywhere else, or once a
  // window exists, it only runs `beside`.
  virtual void warm_up_engine(const EngineWarmUp& warm_up, const std::function<void()>& beside) = 0;

  // Runs `fn` on the event-loop thread: at once when called there, otherwise
  // posted (not awaited). False when the loop no longer runs.
  virtual bool run_on_main(std::function<void()> fn) = 0;
  // Asks the event loop to end with `code`; false when that cannot be
  // delivered (the loop is not running).
  virtual bool request_exit(int code) = 0;
  // What must happen before the process ends without the loop's help.
  virtual void cleanup_before_exit() = 0;

  virtual Runtime& runtime() = 0;

  // Monitors, window geometry, menus, the web inspector, image decoding.
  virtual Desktop& desktop() = 0;
  // Images and menus that pages hold by id.
  ResourceTable& resources() { return resources_; }

 protected:
  virtual StateRegistry& state_registry() = 0;
  virtual const StateRegistry& state_registry() const = 0;

 private:
  ResourceTable resources_;
};

}  // namespace framework
