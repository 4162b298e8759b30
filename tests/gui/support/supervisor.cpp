#include "tests/gui/support/supervisor.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

namespace gui_check {
namespace {

constexpr const char* kFolderVariable = "GUI_CHECK_TEMP";

}  // namespace

bool is_supervised_run() { return std::getenv(kFolderVariable) != nullptr; }

std::filesystem::path run_folder() {
  const char* folder = std::getenv(kFolderVariable);
  return folder ? folder : "";
}

void end_orphans() {
  using namespace std::chrono_literals;
  for (int round = 0; round < 100; ++round) {
    std::vector<pid_t> orphans;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string pid_text = entry.path().filename();
      if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream status(entry.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("PPid:") && std::stoi(line.substr(5)) == getpid()) {
          orphans.push_back(std::stoi(pid_text));
        }
      }
    }
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (orphans.empty()) return;
    for (pid_t orphan : orphans) kill(orphan, round < 60 ? SIGTERM : SIGKILL);
    std::this_thread::sleep_for(50ms);
  }
}

Supervisor::Supervisor(const std::string& prefix) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  folder_ = pattern;
  setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
  setenv(kFolderVariable, folder_.c_str(), 1);
}

Supervisor::~Supervisor() {
  end_orphans();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

ChildEnd Supervisor::run(const std::vector<std::string>& args) {
  std::vector<std::string> copies = {"/proc/self/exe"};
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {-1, ""};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  ChildEnd end;
  char buffer[4096];
  for (ssize_t n; !failed && (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
    end.err.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (failed) return {-1, ""};
  waitpid(pid, &end.status, 0);
  std::cerr << end.err;
  end_orphans();
  return end;
}

bool Supervisor::run_passes(const std::vector<std::string>& args) {
  const ChildEnd end = run(args);
  if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) return true;
  std::string name;
  for (const auto& arg : args) name += (name.empty() ? "" : " ") + arg;
  std::cerr << "FAILED " << name << " ended with status " << end.status << "\n";
  return false;
}

}  // namespace gui_check
