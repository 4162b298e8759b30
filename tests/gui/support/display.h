// An X server of the run's own and, where windows must really maximise, go
// fullscreen or take focus, a window manager on it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace gui_check {

// A child process ended (SIGTERM, then reaped) when this goes.
class OwnedProcess {
 public:
  OwnedProcess() = default;
  explicit OwnedProcess(pid_t pid) : pid_(pid) {}
  OwnedProcess(OwnedProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = 0; }
  OwnedProcess& operator=(OwnedProcess&& other) noexcept;
  ~OwnedProcess() { stop(); }
  explicit operator bool() const { return pid_ > 0; }
  void stop();

 private:
  pid_t pid_ = 0;
};

// Starts `args` with standard output and error on /dev/null; 0 when it cannot.
pid_t spawn_quiet(const std::vector<std::string>& args, int pass_fd = -1, int as_fd = -1);

// Xvfb on the first free display, which it picks and tells through -displayfd,
// so parallel runs never race for one. Sets DISPLAY; empty when Xvfb failed.
OwnedProcess start_display();

// Xvfb has no window manager, so maximise, fullscreen and focus would stay
// requests: openbox makes them real. Returns once openbox has started, with
// `scratch` (a folder of the run's own) holding its ready mark.
OwnedProcess start_window_manager(const std::filesystem::path& scratch);

}  // namespace gui_check
