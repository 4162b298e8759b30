#include "tests/gui/support/display.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace gui_check {

OwnedProcess& OwnedProcess::operator=(OwnedProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = other.pid_;
    other.pid_ = 0;
  }
  return *this;
}

void OwnedProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

pid_t spawn_quiet(const std::vector<std::string>& args, int pass_fd, int as_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, pass_fd, as_fd);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? 0 : pid;
}

OwnedProcess start_display() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  OwnedProcess xvfb(spawn_quiet(
      {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, fds[1], 3));
  close(fds[1]);
  std::string number;
  char c;
  while (xvfb && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return {};
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return xvfb;
}

OwnedProcess start_window_manager(const std::filesystem::path& scratch) {
  using namespace std::chrono_literals;
  const auto ready = scratch / "wm-ready";
  OwnedProcess openbox(spawn_quiet({"openbox", "--startup", "touch " + ready.string()}));
  if (!openbox) return {};
  for (int i = 0; i < 200 && !std::filesystem::exists(ready); ++i)
    std::this_thread::sleep_for(50ms);
  return openbox;
}

}  // namespace gui_check
