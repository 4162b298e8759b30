#include "framework/testing/fake_app.h"

#include <algorithm>
#include <thread>

#include "framework/labels.h"
#include "framework/local_scheme.h"

namespace framework::testing {
namespace {

std::string number_text(double value) {
  std::string text = std::to_string(value);
  // "1280.000000" -> "1280", "1280.500000" -> "1280.5"
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string first_word(std::string_view operation) {
  return std::string(operation.substr(0, operation.find(' ')));
}

}  // namespace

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
  return state_->changed.wait_for(lock, limit, [&] { return state_->answers > 0; });
}

ReplySink CapturedReply::sink() {
  return [state = state_](Reply reply) {
    {
      std::lock_guard lock(state->mutex);
      ++state->answers;
      if (!state->reply) state->reply = std::move(reply);
    }
    state->changed.notify_all();
  };
}

// FakeNativeWebview

void FakeNativeWebview::set_builtin_error_page_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  error_page_ = enabled;
}

void FakeNativeWebview::add_navigation_completed(
    std::function<void(const NavigationCompleted&)> handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(std::move(handler));
}

void FakeNativeWebview::load_html(std::string_view html) {
  std::lock_guard lock(mutex_);
  html_.emplace_back(html);
}

std::optional<bool> FakeNativeWebview::builtin_error_page_enabled() const {
  std::lock_guard lock(mutex_);
  return error_page_;
}

std::vector<std::string> FakeNativeWebview::loaded_html() const {
  std::lock_guard lock(mutex_);
  return html_;
}

void FakeNativeWebview::complete_navigation(const NavigationCompleted& event) {
  std::vector<std::function<void(const NavigationCompleted&)>> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers = handlers_;
  }
  for (auto& handler : handlers) handler(event);
}

std::size_t FakeNativeWebview::navigation_handlers() const {
  std::lock_guard lock(mutex_);
  return handlers_.size();
}

// FakeWindow

FakeWindow::FakeWindow(WindowSettings settings, std::string url)
    : settings_(std::move(settings)),
      url_(std::move(url)),
      title_(settings_.title),
      maximized_(settings_.maximized),
      decorated_(settings_.decorations),
      focused_(settings_.focused),
      size_(settings_.inner_size) {}

Status FakeWindow::record(std::string operation) {
  std::lock_guard lock(mutex_);
  if (auto failure = failures_.find(first_word(operation)); failure != failures_.end()) {
    std::string text = std::move(failure->second);
    failures_.erase(failure);
    operations_.push_back(std::move(operation) + " (failed)");
    return std::unexpected(std::move(text));
  }
  if (closed_) {
    operations_.push_back(std::move(operation) + " (closed)");
    return std::unexpected(std::string(window_closed_text));
  }
  operations_.push_back(std::move(operation));
  return {};
}

std::string FakeWindow::label() const { return settings_.label; }
WebviewHandle FakeWindow::webview() const {
  return std::const_pointer_cast<FakeWindow>(shared_from_this());
}
WindowHandle FakeWindow::window() const {
  return std::const_pointer_cast<FakeWindow>(shared_from_this());
}

Status FakeWindow::show() { return record("show"); }

Status FakeWindow::set_focus() {
  auto done = record("set_focus");
  if (done) {
    std::lock_guard lock(mutex_);
    focused_ = true;
  }
  return done;
}

Status FakeWindow::set_fullscreen(bool fullscreen) {
  auto done = record(fullscreen ? "set_fullscreen true" : "set_fullscreen false");
  if (done) {
    std::lock_guard lock(mutex_);
    fullscreen_ = fullscreen;
  }
  return done;
}

Status FakeWindow::maximize() {
  auto done = record("maximize");
  if (done) {
    std::lock_guard lock(mutex_);
    maximized_ = true;
  }
  return done;
}

Status FakeWindow::unmaximize() {
  auto done = record("unmaximize");
  if (done) {
    std::lock_guard lock(mutex_);
    maximized_ = false;
  }
  return done;
}

Status FakeWindow::set_inner_size(double width, double height) {
  auto done = record("set_inner_size " + number_text(width) + "x" + number_text(height));
  if (done) {
    std::lock_guard lock(mutex_);
    size_ = {width, height};
  }
  return done;
}

// The double's screen is 1920 by 1080 logical pixels.
Status FakeWindow::center() {
  auto done = record("center");
  if (done) {
    std::lock_guard lock(mutex_);
    position_ = {(1920 - size_.width) / 2, (1080 - size_.height) / 2};
  }
  return done;
}

Status FakeWindow::close() {
  auto done = record("close");
  if (done) {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  return done;
}

Status FakeWindow::set_decorations(bool decorated) {
  auto done = record(decorated ? "set_decorations true" : "set_decorations false");
  if (done) {
    std::lock_guard lock(mutex_);
    decorated_ = decorated;
  }
  return done;
}

Status FakeWindow::set_title(std::string_view title) {
  auto done = record("set_title " + std::string(title));
  if (done) {
    std::lock_guard lock(mutex_);
    title_ = title;
  }
  return done;
}

std::expected<bool, std::string> FakeWindow::is_maximized() const {
  std::lock_guard lock(mutex_);
  return maximized_;
}
std::expected<bool, std::string> FakeWindow::is_fullscreen() const {
  std::lock_guard lock(mutex_);
  return fullscreen_;
}
std::expected<bool, std::string> FakeWindow::is_decorated() const {
  std::lock_guard lock(mutex_);
  return decorated_;
}
std::expected<bool, std::string> FakeWindow::is_focused() const {
  std::lock_guard lock(mutex_);
  return focused_;
}
std::expected<std::string, std::string> FakeWindow::title() const {
  std::lock_guard lock(mutex_);
  return title_;
}

std::expected<LogicalSize, std::string> FakeWindow::inner_size() const {
  std::lock_guard lock(mutex_);
  return size_;
}
std::expected<LogicalSize, std::string> FakeWindow::outer_size() const {
  std::lock_guard lock(mutex_);
  return size_;
}
std::expected<LogicalPosition, std::string> FakeWindow::outer_position() const {
  std::lock_guard lock(mutex_);
  return position_;
}
std::expected<double, std::string> FakeWindow::scale_factor() const { return 1.0; }

Status FakeWindow::on_focus_changed(std::function<void(bool focused)> handler) {
  std::lock_guard lock(mutex_);
  focus_handlers_.push_back(std::move(handler));
  return {};
}

std::string FakeWindow::current_url() const {
  std::lock_guard lock(mutex_);
  return url_;
}

Status FakeWindow::navigate(std::string_view url) {
  auto done = record("navigate " + std::string(url));
  if (done) set_current_url(std::string(url));
  return done;
}

Status FakeWindow::clear_all_browsing_data() { return record("clear_all_browsing_data"); }

Status FakeWindow::with_native(std::function<void(NativeWebview&)> fn) {
  fn(native_);
  return {};
}

std::uint64_t FakeWindow::add_page_listener(std::string_view event) {
  return listeners_.add(event);
}
bool FakeWindow::remove_page_listener(std::string_view event, std::uint64_t id) {
  return listeners_.remove(event, id);
}
bool FakeWindow::has_page_listener(std::string_view event) const { return listeners_.has(event); }

Status FakeWindow::deliver_event(std::string_view event, const nlohmann::json& payload) {
  return deliver_event_text(event, payload.dump());
}

Status FakeWindow::deliver_event_text(std::string_view event, std::string_view payload_json) {
  if (!listeners_.has(event)) return {};
  std::lock_guard lock(mutex_);
  delivered_.emplace_back(std::string(event), nlohmann::json::parse(payload_json));
  delivered_texts_.emplace_back(std::string(event), std::string(payload_json));
  return {};
}

std::vector<std::string> FakeWindow::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

void FakeWindow::clear_operations() {
  std::lock_guard lock(mutex_);
  operations_.clear();
}

void FakeWindow::fail_next(std::string operation, std::string text) {
  std::lock_guard lock(mutex_);
  failures_[std::move(operation)] = std::move(text);
}

void FakeWindow::set_current_url(std::string url) {
  {
    std::lock_guard lock(mutex_);
    url_ = std::move(url);
  }
  // A new document starts without listeners.
  listeners_.clear();
}

void FakeWindow::set_focused(bool focused) {
  std::vector<std::function<void(bool)>> handlers;
  {
    std::lock_guard lock(mutex_);
    focused_ = focused;
    handlers = focus_handlers_;
  }
  for (auto& handler : handlers) handler(focused);
}

bool FakeWindow::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::vector<std::pair<std::string, nlohmann::json>> FakeWindow::delivered_events() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

std::vector<std::pair<std::string, std::string>> FakeWindow::delivered_texts() const {
  std::lock_guard lock(mutex_);
  return delivered_texts_;
}

// FakeApp

namespace {

AccessCheck admit_all_unless(AccessCheck admit) {
  if (admit) return admit;
  return [](std::string_view, std::string_view, std::string_view, const CommittedPage&) {
    return std::optional<std::vector<const CommandGrant*>>(std::in_place);
  };
}

}  // namespace

std::shared_ptr<FakeApp> FakeApp::create(AppBuilder builder, AppServices services) {
  return std::make_shared<FakeApp>(std::move(builder), std::move(services));
}

FakeApp::FakeApp(AppBuilder builder, AppServices services)
    : builder_(std::move(builder)),
      services_(std::move(services)),
      dispatcher_(admit_all_unless(services_.admit), builder_.command_groups(), builder_.handler()),
      runtime_(Runtime::Options{.workers = 4}) {}

int FakeApp::run() {
  {
    std::lock_guard lock(mutex_);
    if (setup_done_) return exit_requests_.empty() ? 0 : exit_requests_.front();
    setup_done_ = true;
  }
  if (const auto& setup = builder_.setup_step()) {
    if (auto done = setup(shared_from_this()); !done) {
      std::lock_guard lock(mutex_);
      setup_error_ = std::string(setup_failed_prefix) + done.error();
      return 1;
    }
  }
  std::lock_guard lock(mutex_);
  return exit_requests_.empty() ? 0 : exit_requests_.front();
}

Status FakeApp::emit(std::string_view event, const nlohmann::json& payload) {
  if (auto valid = check_event_name(event); !valid) return valid;
  std::vector<std::shared_ptr<FakeWindow>> windows;
  {
    std::lock_guard lock(mutex_);
    if (emit_failure_) return std::unexpected(*emit_failure_);
    emitted_.push_back({std::nullopt, std::string(event), payload, payload.dump()});
    windows = windows_;
  }
  for (auto& window : windows) window->deliver_event(event, payload);
  listeners_.emit(event, payload);
  return {};
}

Status FakeApp::emit_json_text(std::string_view event, std::string_view json_text) {
  if (auto valid = check_event_name(event); !valid) return valid;
  auto payload = nlohmann::json::parse(json_text, nullptr, false);
  if (payload.is_discarded()) return std::unexpected(std::string(payload_not_json_text));
  std::vector<std::shared_ptr<FakeWindow>> windows;
  {
    std::lock_guard lock(mutex_);
    if (emit_failure_) return std::unexpected(*emit_failure_);
    emitted_.push_back({std::nullopt, std::string(event), payload, std::string(json_text)});
    windows = windows_;
  }
  for (auto& window : windows) window->deliver_event_text(event, json_text);
  listeners_.emit(event, payload);
  return {};
}

Status FakeApp::emit_to(std::string_view label, std::string_view event,
                        const nlohmann::json& payload) {
  if (auto valid = check_event_name(event); !valid) return valid;
  {
    std::lock_guard lock(mutex_);
    if (emit_failure_) return std::unexpected(*emit_failure_);
    emitted_.push_back({std::string(label), std::string(event), payload, payload.dump()});
  }
  if (auto window = fake_window(label)) window->deliver_event(event, payload);
  return {};
}

App::ListenerId FakeApp::listen(std::string_view event,
                                std::function<void(const nlohmann::json&)> handler) {
  return listeners_.listen(event, std::move(handler));
}

void FakeApp::unlisten(ListenerId id) { listeners_.unlisten(id); }

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& window : windows_) {
    if (window->label() == label && !window->closed()) return window;
  }
  return nullptr;
}

WindowHandle FakeApp::get_window(std::string_view label) const { return fake_window(label); }

std::vector<WindowHandle> FakeApp::windows() const {
  std::lock_guard lock(mutex_);
  std::vector<WindowHandle> open;
  for (const auto& window : windows_) {
    if (!window->closed()) open.push_back(window);
  }
  return open;
}

std::expected<WindowHandle, std::string> FakeApp::create_window(WindowSettings settings) {
  if (auto valid = check_window_label(settings.label); !valid) {
    return std::unexpected(valid.error());
  }
  if (fake_window(settings.label)) return std::unexpected(label_taken_text(settings.label));
  std::string url = settings.url.kind == WindowUrl::Kind::local ? local_page_url(settings.url.value)
                                                                : settings.url.value;
  auto window = std::make_shared<FakeWindow>(std::move(settings), std::move(url));
  std::lock_guard lock(mutex_);
  windows_.push_back(window);
  return window;
}

std::shared_ptr<FakeWindow> FakeApp::add_window(std::string label, std::string url) {
  auto window = std::make_shared<FakeWindow>(WindowSettings{.label = std::move(label)}, url);
  std::lock_guard lock(mutex_);
  windows_.push_back(window);
  return window;
}

void FakeApp::warm_up_engine(const EngineWarmUp& warm_up, const std::function<void()>& beside) {
  WarmUp record{.settings = warm_up, .windows_then = {}};
  for (const auto& window : windows()) record.windows_then.push_back(window->label());
  {
    std::lock_guard lock(mutex_);
    warm_ups_.push_back(std::move(record));
  }
  if (beside) std::thread(beside).join();
}

std::vector<FakeApp::WarmUp> FakeApp::warm_ups() const {
  std::lock_guard lock(mutex_);
  return warm_ups_;
}

bool FakeApp::run_on_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (!loop_running_) return false;
  }
  fn();
  return true;
}

bool FakeApp::request_exit(int code) {
  std::lock_guard lock(mutex_);
  if (!loop_running_) return false;
  exit_requests_.push_back(code);
  return true;
}

void FakeApp::cleanup_before_exit() {
  std::lock_guard lock(mutex_);
  ++cleanups_;
}

CapturedReply FakeApp::call(std::string_view label, std::string command, InvokeBody body) {
  CapturedReply captured;
  auto window = fake_window(label);
  const std::string address = window ? window->current_url() : std::string();
  dispatcher_.dispatch(
      CallRequest{
          .app = shared_from_this(),
          .webview = window,
          .command = std::move(command),
          .body = std::move(body),
          .local_page = is_local_url(address),
          .page_address = address,
      },
      captured.sink());
  return captured;
}

std::pair<Invoke, CapturedReply> FakeApp::make_invoke(std::string_view label, std::string command,
                                                      InvokeBody body) {
  CapturedReply captured;
  auto [responder, watch] = make_reply_channel(captured.sink());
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

std::vector<int> FakeApp::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exit_requests_;
}

void FakeApp::set_loop_running(bool running) {
  std::lock_guard lock(mutex_);
  loop_running_ = running;
}

int FakeApp::cleanups() const {
  std::lock_guard lock(mutex_);
  return cleanups_;
}

std::optional<std::string> FakeApp::setup_error() const {
  std::lock_guard lock(mutex_);
  return setup_error_;
}

void FakeApp::fail_emits(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  emit_failure_ = std::move(text);
}

AppBuild fake_engine(std::optional<std::string> failure, std::chrono::milliseconds pause) {
  return [failure = std::move(failure), pause](
             AppBuilder builder, AppServices services) -> std::expected<AppHandle, std::string> {
    std::this_thread::sleep_for(pause);
    if (failure) return std::unexpected(*failure);
    return FakeApp::create(std::move(builder), std::move(services));
  };
}

}  // namespace framework::testing
