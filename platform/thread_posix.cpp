/*
 * Runs one job on a new POSIX thread with a chosen stack size and blocks until it ends. The start
 * record lives in the caller's frame and only points to the job, so the join is what keeps both
 * alive while the thread uses them.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <cerrno>

#include "platform/process.h"

namespace platform {
namespace {

struct Start {
  std::string name;
  std::move_only_function<void()>* job;
};

void* run_job(void* raw) {
  auto* start = static_cast<Start*>(raw);
  // The result is ignored, so a name the system rejects does not keep the job from running.
  pthread_setname_np(pthread_self(), start->name.c_str());
  (*start->job)();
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

}  // namespace

std::expected<void, std::string> run_on_own_thread(std::string_view name, std::size_t stack_size,
                                                   std::move_only_function<void()>& job) {
  ThreadAttr attr;
  if (!attr.get()) return std::unexpected(system_error_text(ENOMEM));
  // A size below PTHREAD_STACK_MIN is refused here with EINVAL, before any thread exists.
  if (int rc = pthread_attr_setstacksize(attr.get(), stack_size); rc != 0) {
    return std::unexpected(system_error_text(rc));
  }
  // A longer name would be refused with ERANGE, not shortened: "background-renewer" goes in as
  // "background-rene".
  Start start{std::string(name.substr(0, 15)), &job};
  pthread_t thread{};
  if (int rc = pthread_create(&thread, attr.get(), run_job, &start); rc != 0) {
    return std::unexpected(system_error_text(rc));
  }
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace platform
