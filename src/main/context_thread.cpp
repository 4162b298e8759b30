#include "src/main/context_thread.h"

#include <pthread.h>

#include <cerrno>
#include <optional>
#include <string>

#include "config/app_context.h"
#include "platform/process.h"
#include "src/main/fatal.h"

namespace ombel {
namespace {

void* run_job(void* raw) {
  pthread_setname_np(pthread_self(), context_thread_name);
  (*static_cast<std::move_only_function<void()>*>(raw))();
  return nullptr;
}

// Owns the attribute object for the one call that needs it.
class ThreadAttr {
 public:
  ThreadAttr() : ok_(pthread_attr_init(&attr_) == 0) {}
  ~ThreadAttr() {
    if (ok_) pthread_attr_destroy(&attr_);
  }
  ThreadAttr(const ThreadAttr&) = delete;
  ThreadAttr& operator=(const ThreadAttr&) = delete;
  pthread_attr_t* get() { return ok_ ? &attr_ : nullptr; }

 private:
  pthread_attr_t attr_{};
  bool ok_;
};

[[noreturn]] void thread_failed(int error) {
  fatal("unable to create thread with 8MiB stack: " + platform::system_error_text(error));
}

}  // namespace

framework::AppContext context_thread_body(framework::AssetTable assets) {
  return build_app_context(std::move(assets));
}

void run_on_context_thread(std::move_only_function<void()> job) {
  ThreadAttr attr;
  if (!attr.get()) thread_failed(ENOMEM);
  if (int rc = pthread_attr_setstacksize(attr.get(), context_thread_stack_size); rc != 0) {
    thread_failed(rc);
  }
  pthread_t thread{};
  if (int rc = pthread_create(&thread, attr.get(), run_job, &job); rc != 0) thread_failed(rc);
  pthread_join(thread, nullptr);
}

framework::AppContext build_context_on_own_thread(framework::AssetTable assets) {
  std::optional<framework::AppContext> context;
  run_on_context_thread([&] { context.emplace(context_thread_body(std::move(assets))); });
  // A fault inside the builder has already ended the process.
  return std::move(*context);
}

}  // namespace ombel
