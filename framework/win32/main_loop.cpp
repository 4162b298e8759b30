#include "framework/win32/main_loop.h"

#include <utility>

namespace framework::win32 {

namespace {

constexpr UINT wake_message = WM_APP + 1;
constexpr wchar_t window_class[] = L"OmbelMainLoop";

}  // namespace

MainLoop::MainLoop() : thread_(std::this_thread::get_id()) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &MainLoop::window_proc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = window_class;
  ::RegisterClassW(&wc);  // fails harmlessly when registered before
  // A message-only window: it receives posted work and is never shown.
  window_ = ::CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MainLoop::~MainLoop() {
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    dropped.swap(queue_);
  }
  if (window_) ::DestroyWindow(window_);
}

LRESULT CALLBACK MainLoop::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == wake_message) {
    if (auto* self = reinterpret_cast<MainLoop*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
      self->drain();
    }
    return 0;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

void MainLoop::drain() {
  for (;;) {
    std::move_only_function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        wake_posted_ = false;
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

bool MainLoop::post(std::move_only_function<void()> work) {
  std::lock_guard lock(mutex_);
  if (ended_ || !window_) return false;
  queue_.push_back(std::move(work));
  // One wake-up at a time; drain takes everything queued, in order.
  if (!wake_posted_) {
    if (!::PostMessageW(window_, wake_message, 0, 0)) {
      queue_.pop_back();
      return false;
    }
    wake_posted_ = true;
  }
  return true;
}

bool MainLoop::quit(std::optional<int> exit_code) {
  std::lock_guard lock(mutex_);
  if (ended_) return false;
  if (exit_code) exit_code_ = exit_code;
  // Posted like work, so what was queued before runs first.
  const DWORD thread = ::GetWindowThreadProcessId(window_, nullptr);
  return ::PostThreadMessageW(thread, WM_QUIT, 0, 0) != FALSE;
}

bool MainLoop::running() const {
  std::lock_guard lock(mutex_);
  return !ended_;
}

int MainLoop::run() {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  drain();
  // Work dropped unrun is let go outside the lock: its captures may post.
  std::deque<std::move_only_function<void()>> dropped;
  std::lock_guard lock(mutex_);
  ended_ = true;
  dropped.swap(queue_);
  return exit_code_.value_or(0);
}

}  // namespace framework::win32
