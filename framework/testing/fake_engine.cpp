/*
 * Plays the engine in memory: window operations are logged, can be made to fail once, and change
 * the kept state only when they succeed. Events reach the framework through a weak pointer and are
 * sent with the window's mutex released, so a handler may query the window again. Posted work runs
 * at once on the calling thread, while a recursive lock lets one thread at a time act as the loop.
 * The engine holds its windows weakly, so whoever received a window decides how long it lives.
 */
#include "framework/testing/fake_engine.h"

#include <thread>

namespace framework::testing {
namespace {

std::string number_text(double value) {
  std::string text = std::to_string(value);
  // "1280.000000" -> "1280", "1280.500000" -> "1280.5"
  text.erase(text.find_last_not_of('0') + 1);
  // The decimal point stops the stripping of zeros, so those of the whole part survive: 100
  // becomes "100." and then "100".
  if (text.back() == '.') text.pop_back();
  return text;
}

// Without a space, find gives npos and substr returns the whole text, so "show" stays "show".
std::string first_word(std::string_view operation) {
  return std::string(operation.substr(0, operation.find(' ')));
}

}  // namespace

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
  // Handlers run from a copy without the lock, so one may register another. The new one is first
  // called at the next completion.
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

// FakeEngineWindow

FakeEngineWindow::FakeEngineWindow(const EngineWindowSetup& setup)
    : events_(setup.events),
      title_(setup.settings.title),
      maximized_(setup.settings.maximized),
      decorated_(setup.settings.decorations),
      focused_(setup.settings.focused),
      size_(setup.settings.inner_size) {}

// Logs an operation and decides whether it succeeds. After fail_next("set_title", "x"), setting
// the title to A logs "set_title A (failed)" and returns "x". The failure is then used up, so the
// next set_title succeeds.
Status FakeEngineWindow::record(std::string operation) {
  std::lock_guard lock(mutex_);
  if (auto failure = failures_.find(first_word(operation)); failure != failures_.end()) {
    // The text is moved out first, since erasing the entry destroys it.
    std::string text = std::move(failure->second);
    failures_.erase(failure);
    operations_.push_back(std::move(operation) + " (failed)");
    return std::unexpected(std::move(text));
  }
  operations_.push_back(std::move(operation));
  return {};
}

Status FakeEngineWindow::load(const std::string& address) {
  auto done = record("navigate " + address);
  // A load that fails is logged but commits nothing, so the framework hears of no new address.
  if (done) commit(address);
  return done;
}

void FakeEngineWindow::send_event(std::string_view event, std::string_view payload_json) {
  std::lock_guard lock(mutex_);
  // Text that is not valid JSON throws here, before either list grows, so both lists keep matching
  // entries at the same index.
  delivered_.emplace_back(std::string(event), nlohmann::json::parse(payload_json));
  delivered_texts_.emplace_back(std::string(event), std::string(payload_json));
}

void FakeEngineWindow::clear_browsing_data(std::function<void(Status)> done) {
  // The callback runs before this method returns, on the caller's thread, and receives a planted
  // failure as its status.
  done(record("clear_all_browsing_data"));
}

Status FakeEngineWindow::show() { return record("show"); }

Status FakeEngineWindow::set_focus() {
  auto done = record("set_focus");
  if (done) {
    // record has released the mutex by now, so it can be taken again. The same two steps recur in
    // the operations below.
    std::lock_guard lock(mutex_);
    focused_ = true;
  }
  return done;
}

Status FakeEngineWindow::set_fullscreen(bool fullscreen) {
  auto done = record(fullscreen ? "set_fullscreen true" : "set_fullscreen false");
  if (done) {
    std::lock_guard lock(mutex_);
    fullscreen_ = fullscreen;
  }
  return done;
}

Status FakeEngineWindow::maximize() {
  auto done = record("maximize");
  if (done) {
    std::lock_guard lock(mutex_);
    maximized_ = true;
  }
  return done;
}

Status FakeEngineWindow::unmaximize() {
  auto done = record("unmaximize");
  if (done) {
    std::lock_guard lock(mutex_);
    maximized_ = false;
  }
  return done;
}

Status FakeEngineWindow::set_inner_size(double width, double height) {
  auto done = record("set_inner_size " + number_text(width) + "x" + number_text(height));
  if (done) {
    std::lock_guard lock(mutex_);
    size_ = {width, height};
  }
  return done;
}

// The double's screen is 1920 by 1080 logical pixels.
Status FakeEngineWindow::center() {
  auto done = record("center");
  if (done) {
    std::lock_guard lock(mutex_);
    // A window of 1280 by 800 lands at (320, 140). One wider or taller than the screen gets a
    // negative coordinate.
    position_ = {(1920 - size_.width) / 2, (1080 - size_.height) / 2};
  }
  return done;
}

Status FakeEngineWindow::close() {
  auto done = record("close");
  // A failed close leaves the window open and sends no event.
  if (!done) return done;
  {
    std::lock_guard lock(mutex_);
    // Set before the event goes out, so a handler that asks already finds the window gone.
    gone_ = true;
  }
  if (auto events = events_.lock()) events->window_closed();
  return done;
}

Status FakeEngineWindow::set_decorations(bool decorated) {
  auto done = record(decorated ? "set_decorations true" : "set_decorations false");
  if (done) {
    std::lock_guard lock(mutex_);
    decorated_ = decorated;
  }
  return done;
}

Status FakeEngineWindow::set_title(std::string_view title) {
  auto done = record("set_title " + std::string(title));
  if (done) {
    std::lock_guard lock(mutex_);
    title_ = title;
  }
  return done;
}

std::expected<bool, std::string> FakeEngineWindow::is_maximized() const {
  std::lock_guard lock(mutex_);
  return maximized_;
}
std::expected<bool, std::string> FakeEngineWindow::is_fullscreen() const {
  std::lock_guard lock(mutex_);
  return fullscreen_;
}
std::expected<bool, std::string> FakeEngineWindow::is_decorated() const {
  std::lock_guard lock(mutex_);
  return decorated_;
}
std::expected<bool, std::string> FakeEngineWindow::is_focused() const {
  std::lock_guard lock(mutex_);
  return focused_;
}
std::expected<std::string, std::string> FakeEngineWindow::title() const {
  std::lock_guard lock(mutex_);
  return title_;
}
std::expected<LogicalSize, std::string> FakeEngineWindow::inner_size() const {
  std::lock_guard lock(mutex_);
  return size_;
}
// The same as the inner size, as the window has no frame here.
std::expected<LogicalSize, std::string> FakeEngineWindow::outer_size() const {
  std::lock_guard lock(mutex_);
  return size_;
}
std::expected<LogicalPosition, std::string> FakeEngineWindow::outer_position() const {
  std::lock_guard lock(mutex_);
  return position_;
}
std::expected<double, std::string> FakeEngineWindow::scale_factor() const { return 1.0; }

std::vector<std::string> FakeEngineWindow::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

void FakeEngineWindow::clear_operations() {
  std::lock_guard lock(mutex_);
  operations_.clear();
}

void FakeEngineWindow::fail_next(std::string operation, std::string text) {
  std::lock_guard lock(mutex_);
  // The key must be the operation's first word alone: "set_title" matches, "set_title A" never
  // does. A second call for the same word replaces the pending text.
  failures_[std::move(operation)] = std::move(text);
}

void FakeEngineWindow::commit(std::string address) {
  // Once the receiver has been destroyed, the event is silently dropped. Nothing is added to the
  // operations log.
  if (auto events = events_.lock()) events->load_committed(address);
}

// Changes focus as if from outside: unlike set_focus it logs no operation, cannot be made to fail
// and tells the framework.
void FakeEngineWindow::set_focused(bool focused) {
  {
    std::lock_guard lock(mutex_);
    focused_ = focused;
  }
  if (auto events = events_.lock()) events->focus_changed(focused);
}

bool FakeEngineWindow::gone() const {
  std::lock_guard lock(mutex_);
  return gone_;
}

std::vector<std::pair<std::string, nlohmann::json>> FakeEngineWindow::delivered_events() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

std::vector<std::pair<std::string, std::string>> FakeEngineWindow::delivered_texts() const {
  std::lock_guard lock(mutex_);
  return delivered_texts_;
}

// FakeEngine

FakeEngine::FakeEngine() : runtime_(Runtime::Options{.workers = 4}) {}

// The setup runs without mutex_ held, because it may create windows or ask to quit, and both take
// that mutex. With exit requests 3 and then 5, a successful run returns 3.
int FakeEngine::run(std::function<Status()> ready) {
  {
    std::lock_guard lock(mutex_);
    if (setup_done_) return exit_requests_.empty() ? 0 : exit_requests_.front();
    setup_done_ = true;
  }
  if (auto done = ready(); !done) {
    std::lock_guard lock(mutex_);
    setup_error_ = done.error();
    return 1;
  }
  std::lock_guard lock(mutex_);
  return exit_requests_.empty() ? 0 : exit_requests_.front();
}

bool FakeEngine::on_loop_thread() const { return loop_thread_.load() == std::this_thread::get_id(); }

void FakeEngine::on_loop(const std::function<void()>& work) {
  std::lock_guard lock(loop_);
  // Remembers the previous loop thread so that nested calls unwind properly. Work that posts more
  // work restores its own id after the inner call, and the outermost call restores the empty id,
  // which matches no running thread.
  const auto outer = loop_thread_.exchange(std::this_thread::get_id());
  work();
  loop_thread_ = outer;
}

bool FakeEngine::post(std::move_only_function<void()> work) {
  // With the loop off, the work is dropped without being run, and false tells the caller so.
  if (!loop_running_) return false;
  // Wrapped in a lambda because on_loop takes a std::function, which needs a copyable target, and
  // the work is move-only.
  on_loop([&] { work(); });
  return true;
}

bool FakeEngine::quit(std::optional<int> exit_code) {
  if (!loop_running_) return false;
  std::lock_guard lock(mutex_);
  // A quit without a code succeeds but leaves no entry, so it does not affect what run returns.
  if (exit_code) exit_requests_.push_back(*exit_code);
  return true;
}

void FakeEngine::warm_up(const EngineWarmUp& warm_up, const std::function<void()>& beside) {
  WarmUp record{.settings = warm_up, .windows_then = {}};
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, window] : windows_) {
      // Entries are not removed from windows_, so destroyed and closed windows are skipped here.
      // The labels keep their order of creation.
      auto open = window.lock();
      if (open && !open->gone()) record.windows_then.push_back(label);
    }
    warm_ups_.push_back(std::move(record));
  }
  // Started after the record is stored and joined at once, so its effects are complete when
  // warm_up returns. An empty function is skipped.
  if (beside) std::thread(beside).join();
}

void FakeEngine::before_exit() {
  std::lock_guard lock(mutex_);
  ++cleanups_;
}

std::string FakeEngine::new_channel_key() {
  std::lock_guard lock(mutex_);
  // Keys count up from "fake-channel-key-1", so they differ within one engine and tests can
  // predict them.
  return "fake-channel-key-" + std::to_string(++keys_);
}

std::expected<std::shared_ptr<EngineWindow>, std::string> FakeEngine::create_window(
    EngineWindowSetup setup) {
  auto window = std::make_shared<FakeEngineWindow>(setup);
  {
    std::lock_guard lock(mutex_);
    // Registered before the first commit, and with the mutex released again, so a handler of that
    // commit can call the engine and a warm-up there counts this window.
    windows_.emplace_back(setup.settings.label, window);
  }
  // The first page commits at once.
  window->commit(setup.start_address);
  return window;
}

std::vector<FakeEngine::WarmUp> FakeEngine::warm_ups() const {
  std::lock_guard lock(mutex_);
  return warm_ups_;
}

std::vector<int> FakeEngine::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exit_requests_;
}

// Affects only post and quit; on_loop still runs its work.
void FakeEngine::set_loop_running(bool running) { loop_running_ = running; }

int FakeEngine::cleanups() const {
  std::lock_guard lock(mutex_);
  return cleanups_;
}

std::optional<std::string> FakeEngine::setup_error() const {
  std::lock_guard lock(mutex_);
  return setup_error_;
}

}  // namespace framework::testing
