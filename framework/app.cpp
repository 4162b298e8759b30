/*
 * Ties the engine, the open windows, the event listeners and the command dispatcher together for
 * the life of the program. run starts the engine and performs the setup step inside it;
 * create_window does its work through the engine's loop and lists each window before the engine
 * builds it. mutex_ guards that list, and the code here releases it before calling into a window
 * or the engine. Closing the last window leads back to the engine's quit.
 */
#include "framework/app.h"

#include <algorithm>

#include "framework/app_builder.h"
#include "framework/app_services.h"
#include "framework/dispatcher.h"
#include "framework/engine.h"
#include "framework/labels.h"
#include "framework/local_scheme.h"
#include "framework/loop.h"
#include "framework/page_api.h"

namespace framework {
namespace {

std::vector<CommandGroup> all_groups(std::vector<CommandGroup> groups, const AppBuilder& builder) {
  auto extra = builder.command_groups();
  groups.insert(groups.end(), std::make_move_iterator(extra.begin()),
                std::make_move_iterator(extra.end()));
  return groups;
}

}  // namespace

// The dispatcher is built from services_->admit, so services_ must stay declared before
// dispatcher_ in the class: members are initialised in declaration order, not in the order written
// here.
App::App(std::shared_ptr<Engine> engine, AppBuilder builder, AppServices services,
         Runtime& runtime, std::vector<CommandGroup> groups)
    : engine_(std::move(engine)),
      services_(std::make_unique<AppServices>(std::move(services))),
      dispatcher_(std::make_unique<Dispatcher>(
          services_->admit, all_groups(std::move(groups), builder), builder.handler())),
      setup_(builder.setup_step()),
      runtime_(runtime) {}

// Defined where AppServices and Dispatcher are complete types, which their unique_ptr members need
// to delete them.
App::~App() = default;

const AppInfo& App::info() const { return services_->info; }

int App::run() {
  // The callback holds a shared pointer to the App, so the App lives as long as the engine keeps
  // the callback. This requires the App to be owned by a shared_ptr already.
  return engine_->run([self = shared_from_this()]() -> Status {
    if (!self->setup_) return {};
    if (auto done = self->setup_(self); !done) {
      return std::unexpected(std::string(setup_failed_prefix) + done.error());
    }
    return {};
  });
}

Status App::emit(std::string_view event, const nlohmann::json& payload) {
  if (auto valid = check_event_name(event); !valid) return valid;
  // windows() returns a copy of the list, so mutex_ is not held during delivery. A window's own
  // result is not passed on, unlike in emit_to.
  for (const auto& window : windows()) window->deliver_event(event, payload);
  listeners_.emit(event, payload);
  return {};
}

Status App::emit_json_text(std::string_view event, std::string_view json_text) {
  if (auto valid = check_event_name(event); !valid) return valid;
  // Parsing without exceptions turns bad text into a discarded value, caught before anything is
  // delivered. Windows then get the original text, and listeners the parsed value.
  auto payload = nlohmann::json::parse(json_text, nullptr, false);
  if (payload.is_discarded()) return std::unexpected(std::string(payload_not_json_text));
  for (const auto& window : windows()) window->deliver_event_text(event, json_text);
  listeners_.emit(event, payload);
  return {};
}

// A label with no open window counts as success, and the listeners are not told of the event.
Status App::emit_to(std::string_view label, std::string_view event,
                    const nlohmann::json& payload) {
  if (auto valid = check_event_name(event); !valid) return valid;
  if (auto window = get_window(label)) return window->deliver_event(event, payload);
  return {};
}

App::ListenerId App::listen(std::string_view event,
                            std::function<void(const nlohmann::json&)> handler) {
  return listeners_.listen(event, std::move(handler));
}

void App::unlisten(ListenerId id) { listeners_.unlisten(id); }

WindowHandle App::get_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& window : windows_) {
    if (window->label() == label && !window->closed()) return window;
  }
  return nullptr;
}

std::vector<WindowHandle> App::windows() const {
  std::lock_guard lock(mutex_);
  std::vector<WindowHandle> open;
  for (const auto& window : windows_) {
    if (!window->closed()) open.push_back(window);
  }
  return open;
}

std::expected<WindowHandle, std::string> App::create_window(WindowSettings settings) {
  // Starts as an error because a default-constructed result would hold a null window and look like
  // success. The task writes it by reference, so this call must wait for the task to finish.
  std::expected<WindowHandle, std::string> made = std::unexpected(std::string());
  const bool ran = run_on_loop_and_wait(*engine_, [&] {
    if (auto valid = check_window_label(settings.label); !valid) {
      made = std::unexpected(valid.error());
      return;
    }
    // The lock is released between this check and the listing in open_window; doing both in one
    // loop task keeps another creation from taking the label in between.
    if (get_window(settings.label)) {
      made = std::unexpected(label_taken_text(settings.label));
      return;
    }
    // Worked out before the call below, which moves settings away.
    std::string start = settings.url.kind == WindowUrl::Kind::local
                            ? local_page_url(settings.url.value)
                            : settings.url.value;
    made = open_window(std::move(settings), std::move(start));
  });
  if (!ran) return std::unexpected(std::string(loop_not_running_text));
  return made;
}

std::shared_ptr<Window> App::new_window(const WindowSettings&, WindowParts parts) {
  return std::make_shared<Window>(std::move(parts));
}

std::expected<WindowHandle, std::string> App::open_window(WindowSettings settings,
                                                          std::string start_address) {
  // The page API only where the capability admits calls: a document that may
  // call nothing never holds the channel key.
  auto reach = page_api_reach(services_->page_api_pages, services_->page_api_local_pages);
  if (!reach) return std::unexpected("the page API's pages: " + reach.error());
  // The window gets only a weak pointer to the App, since the App's list owns the window and a
  // strong one would form a cycle.
  auto window = new_window(settings, WindowParts{
                                         .app = weak_from_this(),
                                         .engine = engine_,
                                         .label = settings.label,
                                         .channel_key = engine_->new_channel_key(),
                                     });
  window->bind_events(window);
  EngineWindowSetup setup{
      .settings = {},
      .start_address = std::move(start_address),
      .icon = settings.icon ? *settings.icon : services_->default_window_icon,
      .page_scripts = {},
      .page_script_allow_list = reach->allow_list,
      .channel_name = std::string(page_api_channel_name),
      .events = window->events_,
  };
  // No pattern, no page API (an empty allow list would let an engine inject everywhere).
  if (!reach->allow_list.empty()) {
    std::vector<std::string> scripts = services_->page_api_scripts;
    if (scripts.empty()) scripts.emplace_back(page_api_script());
    for (const auto& script : scripts) {
      // Filled anew for each window, because the text carries that window's own channel key.
      setup.page_scripts.push_back(
          fill_page_api_script(script, page_api_channel_name, window->channel_key_, reach->pages));
    }
  }
  // Moved last, since the label and icon are read from settings above.
  setup.settings = std::move(settings);
  // Listed while the engine builds it, as a window that cannot do anything yet.
  {
    std::lock_guard lock(mutex_);
    windows_.push_back(window);
  }
  auto made = engine_->create_window(std::move(setup));
  // A failed window is taken off the list here and not through window_closed, so its label is free
  // again and the program does not quit.
  if (!made) {
    std::lock_guard lock(mutex_);
    std::erase(windows_, window);
    return std::unexpected(made.error());
  }
  window->engine_window_ = std::move(*made);
  return window;
}

void App::window_closed(const Webview* window) {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(windows_, [&](const auto& w) { return w.get() == window; });
    last = windows_.empty();
  }
  // Closing the last window ends the program, as users expect.
  if (last) engine_->quit(std::nullopt);
}

void App::warm_up_engine(const EngineWarmUp& warm_up, const std::function<void()>& beside) {
  engine_->warm_up(warm_up, beside);
}

// On the loop thread fn has finished when this returns; from another thread it is only posted, so
// true does not mean that it has run.
bool App::run_on_main(std::function<void()> fn) {
  if (engine_->on_loop_thread()) {
    fn();
    return true;
  }
  return engine_->post(std::move(fn));
}

bool App::request_exit(int code) { return engine_->quit(code); }

void App::cleanup_before_exit() { engine_->before_exit(); }

Desktop& App::desktop() { return engine_->desktop(); }

void App::dispatch_call(WebviewHandle webview, std::string command, InvokeBody body,
                        std::shared_ptr<const CommittedPage> page, ReplySink answer) const {
  // The request shares ownership of the App, keeping it alive while the request exists. The cast
  // is needed because shared_from_this gives a pointer to const in a const method.
  dispatcher_->dispatch(
      CallRequest{
          .app = std::const_pointer_cast<App>(shared_from_this()),
          .webview = std::move(webview),
          .command = std::move(command),
          .body = std::move(body),
          .page = std::move(page),
      },
      std::move(answer));
}

}  // namespace framework
