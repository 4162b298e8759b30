// The one funnel onto the GTK thread: work from any thread runs there, at once
// when already on it, otherwise posted (and awaited where asked).
#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "framework/loop.h"

namespace framework::gtk {

class MainThread : public std::enable_shared_from_this<MainThread> {
 public:
  // The thread that calls this becomes the GTK thread.
  MainThread();
  bool is_current() const { return std::this_thread::get_id() == owner_; }

  // Queues `work` for the GTK thread. False once the loop has ended; `work`
  // is then destroyed without running.
  bool post(std::move_only_function<void()> work);

  // Runs `work` on the GTK thread and gives its result.
  template <class F>
  auto call(F work) -> std::expected<std::invoke_result_t<F&>, std::string>;

  // The loop ended: queued work is dropped, later posts are refused.
  void close();

 private:
  static int drain(void* self);
  void run_queued();

  std::thread::id owner_;
  std::mutex mutex_;
  std::deque<std::move_only_function<void()>> queue_;
  bool scheduled_ = false;
  bool closed_ = false;
};

namespace detail {
template <class R>
struct Awaited {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
  bool dropped = false;
};
// Marks the call dropped when the queued work is destroyed without running.
template <class R>
struct DropGuard {
  std::shared_ptr<Awaited<R>> state;
  DropGuard(std::shared_ptr<Awaited<R>> s) : state(std::move(s)) {}
  DropGuard(DropGuard&& other) noexcept = default;
  ~DropGuard() {
    if (!state) return;
    {
      std::lock_guard lock(state->mutex);
      if (!state->value) state->dropped = true;
    }
    state->done.notify_all();
  }
};
}  // namespace detail

template <class F>
auto MainThread::call(F work) -> std::expected<std::invoke_result_t<F&>, std::string> {
  using R = std::invoke_result_t<F&>;
  if (is_current()) {
    if constexpr (std::is_void_v<R>) {
      work();
      return {};
    } else {
      return work();
    }
  }
  auto state = std::make_shared<detail::Awaited<R>>();
  const bool posted = post([work = std::move(work), guard = detail::DropGuard<R>(state)]() mutable {
    auto& s = *guard.state;
    if constexpr (std::is_void_v<R>) {
      work();
      std::lock_guard lock(s.mutex);
      s.value = true;
    } else {
      auto result = work();
      std::lock_guard lock(s.mutex);
      s.value.emplace(std::move(result));
    }
  });
  if (!posted) return std::unexpected(std::string(loop_not_running_text));
  std::unique_lock lock(state->mutex);
  state->done.wait(lock, [&] { return state->value.has_value() || state->dropped; });
  if (!state->value) return std::unexpected(std::string(loop_not_running_text));
  if constexpr (std::is_void_v<R>) {
    return {};
  } else {
    return std::move(*state->value);
  }
}

}  // namespace framework::gtk
