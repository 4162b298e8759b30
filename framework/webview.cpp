// The page side of a window: its committed page, listeners and events to the page, and the
// engine's events, among them the one intake of page calls.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "framework/app.h"
#include "framework/dispatcher.h"
#include "framework/engine.h"
#include "framework/local_scheme.h"

namespace framework {
namespace {

std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Compares in time that does not depend on where the texts differ.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

// The engine's view of a window; it lets go of nothing when the window is gone.
class Webview::Events final : public EngineWindowEvents {
 public:
  explicit Events(std::weak_ptr<Window> window) : window_(std::move(window)) {}

  void call_arrived(CallRecord call, ReplySink answer) override {
    if (auto window = window_.lock()) {
      window->take_call(std::move(call), std::move(answer));
    } else {
      answer(Reply(std::unexpect, not_allowed_text(call.command)));
    }
  }
  std::shared_ptr<const CommittedPage> committed_page() const override {
    auto window = window_.lock();
    return window ? window->committed_page() : std::make_shared<const CommittedPage>();
  }
  void load_committed(std::string_view address) override {
    if (auto window = window_.lock()) window->load_committed(address);
  }
  NavigationVerdict navigation_requested(NavigationRequest request) override {
    request.from_local_page = committed_page()->local;
    return judge_navigation(request);
  }
  void focus_changed(bool focused) override {
    if (auto window = window_.lock()) window->focus_changed(focused);
  }
  void files_dropped(std::vector<std::string> paths, int x, int y) override {
    auto window = window_.lock();
    if (!window) return;
    window->deliver_event(drag_drop_event,
                          {{"paths", std::move(paths)}, {"position", {{"x", x}, {"y", y}}}});
  }
  void window_closed() override {
    if (auto window = window_.lock()) window->window_closed();
  }

 private:
  std::weak_ptr<Window> window_;
};

Webview::Webview(WindowParts parts)
    : app_(std::move(parts.app)),
      engine_(std::move(parts.engine)),
      label_(std::move(parts.label)),
      channel_key_(std::move(parts.channel_key)),
      page_(std::make_shared<const CommittedPage>()) {}

void Webview::bind_events(const std::shared_ptr<Window>& self) {
  events_ = std::make_shared<Events>(self);
}

EngineWindow* Webview::open_engine_window() const {
  return closed_ ? nullptr : engine_window_.get();
}

bool Webview::run_with_engine_window(const std::function<void(EngineWindow*)>& work) const {
  return run_on_loop_and_wait(*engine_, [&] { work(open_engine_window()); });
}

std::string Webview::current_url() const {
  std::lock_guard lock(mutex_);
  return page_->address;
}

std::shared_ptr<const CommittedPage> Webview::committed_page() const {
  std::lock_guard lock(mutex_);
  return page_;
}

Status Webview::navigate(std::string_view url) {
  return on_open([&](EngineWindow& window) { return window.load(std::string(url)); });
}

Status Webview::clear_all_browsing_data() {
  // Waited for off the event-loop thread; on it, the clearing finishes on its own.
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Status> result;
    void finish(Status status) {
      {
        std::lock_guard lock(mutex);
        if (result) return;
        result = std::move(status);
      }
      cv.notify_all();
    }
  };
  auto done = std::make_shared<Done>();
  auto start = [self = window(), done] {
    EngineWindow* window = self->open_engine_window();
    if (!window) {
      done->finish(std::unexpected(std::string(window_closed_text)));
      return;
    }
    window->clear_browsing_data([done](Status status) { done->finish(std::move(status)); });
  };
  if (engine_->on_loop_thread()) {
    start();
    return {};
  }
  if (!engine_->post(std::move(start))) return std::unexpected(std::string(loop_not_running_text));
  std::unique_lock lock(done->mutex);
  if (!done->cv.wait_for(lock, std::chrono::seconds(30), [&] { return done->result.has_value(); })) {
    return std::unexpected(std::string("clearing the browsing data did not finish"));
  }
  return *done->result;
}

Status Webview::with_native(std::function<void(NativeWebview&)> fn) {
  return on_open([&](EngineWindow& window) -> Status {
    fn(window.native());
    return {};
  });
}

std::uint64_t Webview::add_page_listener(std::string_view event) { return listeners_.add(event); }

bool Webview::remove_page_listener(std::string_view event, std::uint64_t id) {
  return listeners_.remove(event, id);
}

bool Webview::has_page_listener(std::string_view event) const { return listeners_.has(event); }

Status Webview::deliver_event(std::string_view event, const nlohmann::json& payload) {
  if (!listeners_.has(event)) return {};
  return deliver_event_text(event, json_text(payload));
}

Status Webview::deliver_event_text(std::string_view event, std::string_view payload_json) {
  if (!listeners_.has(event)) return {};
  auto deliver = [self = window(), event = std::string(event),
                  payload = std::string(payload_json)] {
    // The document may have changed meanwhile; a new one has no listeners.
    EngineWindow* window = self->open_engine_window();
    if (!window || !self->listeners_.has(event)) return;
    window->send_event(event, payload);
  };
  if (engine_->on_loop_thread()) {
    deliver();
    return {};
  }
  if (!engine_->post(std::move(deliver))) return std::unexpected(std::string(loop_not_running_text));
  return {};
}

void Webview::take_call(CallRecord call, ReplySink answer) {
  // Without the key the sender is a document that never got the page API (a
  // cross-origin frame, a page off the allow list): nothing runs.
  const bool keyed = call.key && same_key(*call.key, channel_key_);
  auto app = app_.lock();
  if (!keyed || !app || call.command.empty()) {
    answer(Reply(std::unexpect, not_allowed_text(call.command)));
    return;
  }
  auto body = call.read_body ? call.read_body() : std::move(call.body);
  if (!body) {
    answer(Reply(std::unexpect, std::move(body.error())));
    return;
  }
  auto page = call.page ? std::move(call.page) : committed_page();
  app->dispatch_call(window(), std::move(call.command), std::move(*body), std::move(page),
                     std::move(answer));
}

void Webview::load_committed(std::string_view address) {
  // From here on calls come from the new document; until now the old one still ran, under
  // the old address.
  auto page = std::make_shared<const CommittedPage>(is_local_url(address), address);
  {
    std::lock_guard lock(mutex_);
    page_ = std::move(page);
  }
  listeners_.clear();
}

void Webview::focus_changed(bool focused) {
  auto handlers = focus_handlers_;
  for (auto& handler : handlers) handler(focused);
}

void Webview::window_closed() {
  // The app's list may hold the last handle; this one lasts until we return.
  auto keep = window();
  closed_ = true;
  focus_handlers_.clear();
  if (auto app = app_.lock()) app->window_closed(this);
}

}  // namespace framework
