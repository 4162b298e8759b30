// The web engine below the framework's core: the few primitives an engine must supply (an
// event loop, a toplevel window holding one web view, loads, messages to the page, the
// window manager's operations and queries) and the events it reports back. Everything
// else (the window registry, labels and event names, emit fan-out, page listeners, the
// channel key, admission and routing of page calls, closed-window answers, moving work
// onto the loop) is the core's, in app.h and window.h.
//
// Threads: `Engine::post`, `Engine::on_loop_thread` and `Engine::quit` may be called from
// any thread, `Engine::run` on the thread that built the engine, everything else only on
// the event-loop thread. Events arrive on the event-loop thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/app_services.h"
#include "framework/desktop.h"
#include "framework/invoke.h"
#include "framework/native_webview.h"
#include "framework/navigation_rules.h"
#include "framework/reply.h"
#include "framework/status.h"
#include "framework/window_settings.h"

namespace framework {

// One page call as an engine decoded it from either of its roads (the script message
// channel, the large-call fetch). The core checks the key, then reads the body.
struct CallRecord {
  std::string command{};
  // The channel key the call came with; none when the sender sent none.
  std::optional<std::string> key{};
  // The arguments, or why they cannot be taken (the page's own texts).
  std::expected<InvokeBody, std::string> body = InvokeBody(nlohmann::json::object());
  // When set, the arguments are read through this instead, and only once the key held:
  // a document without the key never has its arguments decoded. Called at most once,
  // inside `call_arrived`.
  std::move_only_function<std::expected<InvokeBody, std::string>()> read_body{};
  // The page the call is judged by, when the engine took it before the call had fully
  // arrived (`EngineWindowEvents::committed_page` then); null: the page committed now.
  std::shared_ptr<const CommittedPage> page{};
};

// What an engine window reports to the core. Called on the event-loop thread.
class EngineWindowEvents {
 public:
  virtual ~EngineWindowEvents() = default;

  // A page call; `answer` delivers its answer to the page (any thread, once).
  virtual void call_arrived(CallRecord call, ReplySink answer) = 0;
  // The page calls are judged by at this moment ("" address before the first commit).
  virtual std::shared_ptr<const CommittedPage> committed_page() const = 0;
  // A new top-level document committed at `address`: calls come from it from now on.
  virtual void load_committed(std::string_view address) = 0;
  // Whether a top-level navigation (or one that would open a new window) may go ahead;
  // the engine fills all but `from_local_page`.
  virtual NavigationVerdict navigation_requested(NavigationRequest request) = 0;
  virtual void focus_changed(bool focused) = 0;
  // Files dropped on the view while the framework's drop handler is on (`drag_drop`), at
  // `x`, `y` (logical pixels inside the view).
  virtual void files_dropped(std::vector<std::string> paths, int x, int y) = 0;
  // The window is gone: no primitive is called on it after this.
  virtual void window_closed() = 0;
};

// What a window is made from: the program's settings and what the core worked out.
struct EngineWindowSetup {
  WindowSettings settings{};
  // The first address to load, as the program's own load (local pages already on the
  // local scheme).
  std::string start_address{};
  // The settings' icon, else the application's default.
  WindowIcon icon{};
  // Injected, in order, at document start into top-level documents only; each checks
  // the address itself before it defines anything. Empty: none.
  std::vector<std::string> page_scripts{};
  // Page patterns of an engine-level allow list for those scripts (a narrowing the
  // engine may use; the scripts' own check is the one that counts).
  std::vector<std::string> page_script_allow_list{};
  // The script message channel the page API posts calls to (`page_api_channel_name`).
  std::string channel_name{};
  // Where the window's events go; held weakly, checked before each.
  std::weak_ptr<EngineWindowEvents> events{};
};

// One toplevel window holding one web view. Every primitive runs on the event-loop thread.
class EngineWindow {
 public:
  virtual ~EngineWindow() = default;

  // The web view.
  // The program's own load: the navigation decision that follows has `from_program`.
  virtual Status load(const std::string& address) = 0;
  // Hands an event to the page API of the current document: `payload_json` is JSON text,
  // given to the page as it is, never as script text.
  virtual void send_event(std::string_view event, std::string_view payload_json) = 0;
  // The engine-level view for the offline page hook (native_webview.h).
  virtual NativeWebview& native() = 0;
  // Cookies, storage and caches of every site; `done` runs once (on the loop) when done.
  virtual void clear_browsing_data(std::function<void(Status)> done) = 0;

  // The window manager's operations. Sizes in logical pixels, already checked.
  virtual Status show() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_fullscreen(bool fullscreen) = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status set_inner_size(double width, double height) = 0;
  virtual Status center() = 0;
  // Starts closing; `window_closed` follows, perhaps later.
  virtual Status close() = 0;
  virtual Status set_decorations(bool decorated) = 0;
  virtual Status set_title(std::string_view title) = 0;

  // Its queries (logical pixels).
  virtual std::expected<bool, std::string> is_maximized() const = 0;
  virtual std::expected<bool, std::string> is_fullscreen() const = 0;
  virtual std::expected<bool, std::string> is_decorated() const = 0;
  virtual std::expected<bool, std::string> is_focused() const = 0;
  virtual std::expected<std::string, std::string> title() const = 0;
  virtual std::expected<LogicalSize, std::string> inner_size() const = 0;
  virtual std::expected<LogicalSize, std::string> outer_size() const = 0;
  virtual std::expected<LogicalPosition, std::string> outer_position() const = 0;
  virtual std::expected<double, std::string> scale_factor() const = 0;

  // The engine's own handle of the toplevel (a GtkWindow*, an HWND), for the engine's
  // desktop; null once the window is gone.
  virtual void* native_handle() const = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;

  // The event loop. Runs it on this thread until it ends and gives its exit code;
  // `ready` runs on it once first. A failure of `ready` ends the program as a failed
  // start-up does on this engine (its text is the whole message).
  virtual int run(std::function<Status()> ready) = 0;
  virtual bool on_loop_thread() const = 0;
  // Queues `work` for the loop; false (and `work` dropped unrun) when the loop no longer
  // runs.
  virtual bool post(std::move_only_function<void()> work) = 0;
  // Asks the loop to end, with `exit_code` as run's result when given (else the one asked
  // for before, or 0); false when the loop is not running.
  virtual bool quit(std::optional<int> exit_code) = 0;
  // See `App::warm_up_engine`; the engine decides whether there is anything to start.
  virtual void warm_up(const EngineWarmUp& warm_up, const std::function<void()>& beside) = 0;
  // What must happen before the process ends without the loop's help.
  virtual void before_exit() = 0;

  // A fresh secret for a web view's page channel (hex of 16 random bytes).
  virtual std::string new_channel_key() = 0;
  // Makes the window and its web view and starts loading `setup.start_address`.
  virtual std::expected<std::shared_ptr<EngineWindow>, std::string> create_window(
      EngineWindowSetup setup) = 0;

  // Monitors, geometry, menus, the inspector, image decoding; the desktop reaches a
  // window's engine window through `Window::on_open`.
  virtual Desktop& desktop() = 0;
};

}  // namespace framework
