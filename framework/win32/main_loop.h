// The event loop on Win32: the thread's message loop, with work from any thread run on it
// in the order it was posted.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace framework::win32 {

class MainLoop {
 public:
  // Made on the thread that will run the loop; that thread is the loop's from now on.
  MainLoop();
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Turns messages until `quit`; gives the exit code asked for (0 when none was).
  int run();
  bool on_loop_thread() const { return std::this_thread::get_id() == thread_; }
  // False, with `work` dropped, once the loop has ended.
  bool post(std::move_only_function<void()> work);
  bool quit(std::optional<int> exit_code);
  bool running() const;

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void drain();

  std::thread::id thread_;
  HWND window_ = nullptr;
  mutable std::mutex mutex_;
  std::deque<std::move_only_function<void()>> queue_;
  bool wake_posted_ = false;
  bool ended_ = false;
  std::optional<int> exit_code_;
};

}  // namespace framework::win32
