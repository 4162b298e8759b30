#include "framework/gtk/main_thread.h"

#include <glib.h>

namespace framework::gtk {

MainThread::MainThread() : owner_(std::this_thread::get_id()) {}

bool MainThread::post(std::move_only_function<void()> work) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(work));
    schedule = !std::exchange(scheduled_, true);
  }
  if (schedule) {
    // An idle source of its own, never g_main_context_invoke: that one runs
    // the work at once on whichever thread can acquire the context, which
    // before the loop starts may be the caller's.
    auto keep = std::make_unique<std::shared_ptr<MainThread>>(shared_from_this());
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &MainThread::drain, keep.release(), [](void* data) {
      std::unique_ptr<std::shared_ptr<MainThread>>(static_cast<std::shared_ptr<MainThread>*>(data));
    });
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }
  return true;
}

int MainThread::drain(void* self) {
  (*static_cast<std::shared_ptr<MainThread>*>(self))->run_queued();
  return G_SOURCE_REMOVE;
}

void MainThread::run_queued() {
  for (;;) {
    std::move_only_function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        scheduled_ = false;
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

void MainThread::close() {
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  dropped.clear();
}

}  // namespace framework::gtk
