/*
 * Runs an App on a fake engine and lets a test drive it and look at the results. Commands go
 * through dispatch_call or are built as a bare Invoke, and their answers land in a CapturedReply.
 * Emitted events are checked, recorded under the app's mutex and then passed to the real App,
 * while windows forward their operations and records to the fake engine's objects.
 */
#include "framework/testing/fake_app.h"

#include <thread>

#include "framework/dispatcher.h"
#include "framework/events.h"
#include "framework/plugins/groups.h"

namespace framework::testing {

// CapturedReply

bool CapturedReply::answered() const {
  std::lock_guard lock(state_->mutex);
  return state_->answers > 0;
}

int CapturedReply::answers() const {
  std::lock_guard lock(state_->mutex);
  return state_->answers;
}

std::optional<Reply> CapturedReply::reply() const {
  std::lock_guard lock(state_->mutex);
  return state_->reply;
}

bool CapturedReply::wait(std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  // The predicate is tested before waiting, so an answer that came earlier returns true at once,
  // and a spurious wake-up does not count as one. False means that there was still no answer when
  // the limit ran out.
  return state_->changed.wait_for(lock, limit, [&] { return state_->answers > 0; });
}

ReplySink CapturedReply::sink() {
  // The sink holds its own share of the state, so it may be called after the CapturedReply is
  // gone.
  return [state = state_](Reply reply) {
    {
      std::lock_guard lock(state->mutex);
      // Every call is counted but only the first reply is kept, so a double answer shows as
      // answers() == 2 with the first reply intact.
      ++state->answers;
      if (!state->reply) state->reply = std::move(reply);
    }
    // Notified after the mutex is released, so a woken waiter can take it straight away.
    state->changed.notify_all();
  };
}

// FakeWindow

FakeWindow::FakeWindow(WindowParts parts, WindowSettings settings)
    : Window(std::move(parts)), settings_(std::move(settings)) {}

FakeEngineWindow& FakeWindow::fake() const {
  // The cast is unchecked: it holds only while the engine behind this window is a FakeEngine, as
  // the FakeApp constructors arrange.
  return static_cast<FakeEngineWindow&>(*engine_window());
}

FakeEngine& FakeWindow::fake_engine() const { return static_cast<FakeEngine&>(engine()); }

std::vector<std::string> FakeWindow::operations() const { return fake().operations(); }
void FakeWindow::clear_operations() { fake().clear_operations(); }
void FakeWindow::fail_next(std::string operation, std::string text) {
  fake().fail_next(std::move(operation), std::move(text));
}

void FakeWindow::set_current_url(std::string url) {
  // url is captured by reference, so this relies on on_loop having run the function by the time it
  // returns.
  fake_engine().on_loop([&] { fake().commit(std::move(url)); });
}

void FakeWindow::set_focused(bool focused) {
  fake_engine().on_loop([&] { fake().set_focused(focused); });
}

FakeNativeWebview& FakeWindow::native() { return fake().fake_native(); }

std::vector<std::pair<std::string, nlohmann::json>> FakeWindow::delivered_events() const {
  return fake().delivered_events();
}

std::vector<std::pair<std::string, std::string>> FakeWindow::delivered_texts() const {
  return fake().delivered_texts();
}

// FakeApp

namespace {

AppServices admit_all_unless(AppServices services) {
  // An admit supplied by the test is kept; the default lets every command through with no grants.
  if (!services.admit) {
    services.admit = [](std::string_view, std::string_view, std::string_view,
                        const CommittedPage&) {
      // std::in_place makes an optional that holds an empty list, which is not the same as an
      // empty optional.
      return std::optional<std::vector<const CommandGrant*>>(std::in_place);
    };
  }
  return services;
}

}  // namespace

std::shared_ptr<FakeApp> FakeApp::create(AppBuilder builder, AppServices services) {
  return std::make_shared<FakeApp>(std::move(builder), std::move(services));
}

FakeApp::FakeApp(AppBuilder builder, AppServices services)
    : FakeApp(std::make_shared<FakeEngine>(), std::move(builder), std::move(services)) {}

// The engine is copied into App, not moved, because engine->runtime() in the same argument list
// still needs it and the order of evaluation is not fixed.
FakeApp::FakeApp(std::shared_ptr<FakeEngine> engine, AppBuilder builder, AppServices services)
    : App(engine, std::move(builder), admit_all_unless(std::move(services)), engine->runtime(),
          builtin_command_groups()) {}

FakeEngine& FakeApp::fake_engine() const { return static_cast<FakeEngine&>(engine()); }

// add_window casts what open_window gives it to FakeWindow without a check, so this must keep
// making that type.
std::shared_ptr<Window> FakeApp::new_window(const WindowSettings& settings, WindowParts parts) {
  return std::make_shared<FakeWindow>(std::move(parts), settings);
}

Status FakeApp::record_emit(EmittedEvent event) {
  std::lock_guard lock(mutex_);
  // A failure set with fail_emits applies to every emit until it is cleared with nullopt, and a
  // failed event is not recorded.
  if (emit_failure_) return std::unexpected(*emit_failure_);
  emitted_.push_back(std::move(event));
  return {};
}

// The order matters: a bad name is neither recorded nor delivered, a set failure stops delivery,
// and a recorded event stays in the list even if App::emit then fails.
Status FakeApp::emit(std::string_view event, const nlohmann::json& payload) {
  if (auto valid = check_event_name(event); !valid) return valid;
  if (auto recorded = record_emit({std::nullopt, std::string(event), payload, payload.dump()});
      !recorded) {
    return recorded;
  }
  return App::emit(event, payload);
}

Status FakeApp::emit_json_text(std::string_view event, std::string_view json_text) {
  if (auto valid = check_event_name(event); !valid) return valid;
  // With exceptions turned off, malformed text gives a discarded value instead of a throw.
  auto payload = nlohmann::json::parse(json_text, nullptr, false);
  if (payload.is_discarded()) return std::unexpected(std::string(payload_not_json_text));
  // Records the caller's text as it came next to the parsed value, so a test can compare its exact
  // spacing; emit records payload.dump() instead.
  if (auto recorded =
          record_emit({std::nullopt, std::string(event), std::move(payload), std::string(json_text)});
      !recorded) {
    return recorded;
  }
  return App::emit_json_text(event, json_text);
}

Status FakeApp::emit_to(std::string_view label, std::string_view event,
                        const nlohmann::json& payload) {
  if (auto valid = check_event_name(event); !valid) return valid;
  // The label marks the event as aimed at one target; the other two emits record nullopt there.
  if (auto recorded = record_emit({std::string(label), std::string(event), payload, payload.dump()});
      !recorded) {
    return recorded;
  }
  return App::emit_to(label, event, payload);
}

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) const {
  return std::dynamic_pointer_cast<FakeWindow>(get_window(label));
}

std::shared_ptr<FakeWindow> FakeApp::add_window(std::string label, std::string url) {
  std::shared_ptr<FakeWindow> window;
  fake_engine().on_loop([&] {
    auto opened = open_window(WindowSettings{.label = std::move(label)}, std::move(url));
    // When opening fails, window stays null and the error text is dropped, so the caller has to
    // test the result.
    if (opened) window = std::static_pointer_cast<FakeWindow>(*opened);
  });
  return window;
}

std::vector<FakeApp::WarmUp> FakeApp::warm_ups() const { return fake_engine().warm_ups(); }

FakeDesktop& FakeApp::fake_desktop() { return fake_engine().fake_desktop(); }

CapturedReply FakeApp::call(std::string_view label, std::string command, InvokeBody body) {
  CapturedReply captured;
  auto window = fake_window(label);
  // For an unknown label a default page stands in, so that dispatch_call gets a page object even
  // with a null window.
  auto page = window ? window->committed_page() : std::make_shared<const CommittedPage>();
  dispatch_call(window, std::move(command), std::move(body), std::move(page), captured.sink());
  return captured;
}

// Builds the call without dispatching it, so a test can hand it straight to a handler, with empty
// grants. If all copies of the responder go unused, the capture receives task_cancelled_text. The
// app must be owned by a shared_ptr, as create arranges, for shared_from_this to work.
std::pair<Invoke, CapturedReply> FakeApp::make_invoke(std::string_view label, std::string command,
                                                      InvokeBody body) {
  CapturedReply captured;
  Responder responder = make_reply_channel(captured.sink());
  Invoke invoke{
      .app = shared_from_this(),
      .webview = fake_window(label),
      .command = std::move(command),
      .body = std::move(body),
      .grants = {},
      .responder = std::move(responder),
  };
  return {std::move(invoke), std::move(captured)};
}

std::vector<EmittedEvent> FakeApp::emitted() const {
  std::lock_guard lock(mutex_);
  return emitted_;
}

std::vector<int> FakeApp::exit_requests() const { return fake_engine().exit_requests(); }

void FakeApp::set_loop_running(bool running) { fake_engine().set_loop_running(running); }

int FakeApp::cleanups() const { return fake_engine().cleanups(); }

std::optional<std::string> FakeApp::setup_error() const { return fake_engine().setup_error(); }

void FakeApp::fail_emits(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  emit_failure_ = std::move(text);
}

AppBuild fake_engine(std::optional<std::string> failure, std::chrono::milliseconds pause) {
  return [failure = std::move(failure), pause](
             AppBuilder builder, AppServices services) -> std::expected<AppHandle, std::string> {
    // The pause comes before the outcome is chosen, so failures are delayed as well as successes.
    std::this_thread::sleep_for(pause);
    // Copies the text, so the same AppBuild can fail again on a later call.
    if (failure) return std::unexpected(*failure);
    return FakeApp::create(std::move(builder), std::move(services));
  };
}

}  // namespace framework::testing
