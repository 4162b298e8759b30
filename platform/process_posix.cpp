#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/process.h"

extern char** environ;

namespace platform {

namespace {

constexpr std::string_view kProgramNotFound = "program not found";
// What execvp uses when PATH is unset.
constexpr std::string_view kDefaultPath = "/bin:/usr/bin";

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

// Both ends close on exec; the child gets the write end through dup2. Ends
// are moved to 3 and up so that dup2 onto 1 or 2 never meets its own source
// when the parent runs with a standard stream closed.
std::expected<Pipe, std::string> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(system_error_text(errno));
  Pipe p{Fd(fds[0]), Fd(fds[1])};
  for (Fd* end : {&p.read, &p.write}) {
    if (end->get() < 3) {
      int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
      if (moved < 0) return std::unexpected(system_error_text(errno));
      *end = Fd(moved);
    }
  }
  return p;
}

class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&fa_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

class SpawnAttr {
 public:
  SpawnAttr() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The PATH search of execvp, done up front so that a name found nowhere has
// its own text instead of a bare ENOENT.
std::expected<std::string, std::string> resolve_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  if (program.empty()) return std::unexpected(std::string(kProgramNotFound));
  const char* env_path = std::getenv("PATH");
  std::string_view search = env_path ? std::string_view(env_path) : kDefaultPath;
  while (true) {
    size_t colon = search.find(':');
    std::string_view dir = search.substr(0, colon);
    // An empty entry means the current folder, as for execvp.
    std::string candidate = dir.empty() ? program : std::string(dir) + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    search.remove_prefix(colon + 1);
  }
  return std::unexpected(std::string(kProgramNotFound));
}

int add_stream(posix_spawn_file_actions_t* fa, int target, Stdio mode, const Pipe* pipe) {
  switch (mode) {
    case Stdio::inherit:
      return 0;
    case Stdio::null:
      return ::posix_spawn_file_actions_addopen(fa, target, "/dev/null",
                                                target == 0 ? O_RDONLY : O_WRONLY, 0);
    case Stdio::capture:
      return ::posix_spawn_file_actions_adddup2(fa, pipe->write.get(), target);
  }
  return EINVAL;
}

struct Child {
  pid_t pid = -1;
  Fd out;  // read ends of the captured streams, if any
  Fd err;
};

enum class Mode { attached, detached };

std::expected<Child, std::string> start(const ProcessRequest& request, bool capture_out,
                                        bool capture_err, Mode mode) {
  if (request.stdin_mode == Stdio::capture)
    return std::unexpected(std::string("standard input can be null or inherited, not captured"));
  auto has_nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  if (has_nul(request.program))
    return std::unexpected(std::string("program name holds a nul byte"));
  for (const auto& arg : request.args)
    if (has_nul(arg)) return std::unexpected(std::string("argument holds a nul byte"));

  auto path = resolve_program(request.program);
  if (!path) return std::unexpected(path.error());

  Stdio out_mode = capture_out ? Stdio::capture : request.stdout_mode;
  Stdio err_mode = capture_err ? Stdio::capture : request.stderr_mode;
  // Nobody reads a released child's output: it writes to /dev/null rather
  // than into a pipe with no reader.
  if (mode == Mode::detached) {
    if (out_mode == Stdio::capture) out_mode = Stdio::null;
    if (err_mode == Stdio::capture) err_mode = Stdio::null;
  }
  Pipe out_pipe, err_pipe;
  if (out_mode == Stdio::capture) {
    auto p = make_pipe();
    if (!p) return std::unexpected(p.error());
    out_pipe = std::move(*p);
  }
  if (err_mode == Stdio::capture) {
    auto p = make_pipe();
    if (!p) return std::unexpected(p.error());
    err_pipe = std::move(*p);
  }

  FileActions fa;
  SpawnAttr attr;
  if (!fa.ok() || !attr.ok()) return std::unexpected(system_error_text(ENOMEM));
  int rc = add_stream(fa.get(), 0, request.stdin_mode, nullptr);
  if (rc == 0) rc = add_stream(fa.get(), 1, out_mode, &out_pipe);
  if (rc == 0) rc = add_stream(fa.get(), 2, err_mode, &err_pipe);
  // Nothing the parent holds open (other threads' files, sockets, pipes of
  // other children) reaches the child.
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(fa.get(), 3);
  if (rc != 0) return std::unexpected(system_error_text(rc));

  // A clean signal mask, and SIGPIPE back to default in case we ignore it.
  sigset_t empty, pipe_only;
  sigemptyset(&empty);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A released child leaves our session, so closing our terminal or a signal
  // to our process group does not take it down.
  if (mode == Mode::detached) flags |= POSIX_SPAWN_SETSID;
  rc = ::posix_spawnattr_setflags(attr.get(), flags);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(attr.get(), &empty);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(attr.get(), &pipe_only);
  if (rc != 0) return std::unexpected(system_error_text(rc));

  std::vector<char*> argv;
  argv.reserve(request.args.size() + 2);
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const auto& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  Child child;
  // glibc's posix_spawn reports a failed exec (ENOENT, EACCES, ENOEXEC) here.
  rc = ::posix_spawn(&child.pid, path->c_str(), fa.get(), attr.get(), argv.data(), environ);
  if (rc != 0) return std::unexpected(system_error_text(rc));
  child.out = std::move(out_pipe.read);
  child.err = std::move(err_pipe.read);
  return child;
}

std::expected<ExitStatus, std::string> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(system_error_text(errno));
  }
  if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status)};
  return ExitStatus{std::nullopt};
}

// Reads both pipes at once until each reaches its end, so a child that fills
// one while we wait on the other cannot stall. A null sink drops the bytes.
std::expected<void, std::string> drain(Fd& out, Fd& err, std::string* out_sink,
                                       std::string* err_sink) {
  std::array<char, 65536> buf;
  struct Stream {
    Fd* fd;
    std::string* sink;
  };
  std::array<Stream, 2> streams{Stream{&out, out_sink}, Stream{&err, err_sink}};
  std::string failure;
  while (out || err) {
    std::array<pollfd, 2> pfds{};
    nfds_t n = 0;
    std::array<Stream*, 2> polled{};
    for (auto& s : streams) {
      if (*s.fd) {
        pfds[n] = pollfd{s.fd->get(), POLLIN, 0};
        polled[n++] = &s;
      }
    }
    if (::poll(pfds.data(), n, -1) < 0) {
      if (errno == EINTR) continue;
      failure = system_error_text(errno);
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (pfds[i].revents == 0) continue;
      ssize_t got = ::read(pfds[i].fd, buf.data(), buf.size());
      if (got > 0) {
        if (polled[i]->sink) polled[i]->sink->append(buf.data(), static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (got < 0 && failure.empty()) failure = system_error_text(errno);
        polled[i]->fd->reset();
      }
    }
  }
  // Closing our ends lets a child still writing see EPIPE instead of blocking.
  out.reset();
  err.reset();
  if (!failure.empty()) return std::unexpected(failure);
  return {};
}

}  // namespace

std::string system_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r: the text may be a static string rather than buf.
  const char* text = ::strerror_r(errnum, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

std::expected<ExitStatus, std::string> run_and_wait(const ProcessRequest& request) {
  auto child = start(request, false, false, Mode::attached);
  if (!child) return std::unexpected(child.error());
  auto drained = drain(child->out, child->err, nullptr, nullptr);
  auto status = wait_for(child->pid);
  if (!drained) return std::unexpected(drained.error());
  return status;
}

std::expected<ProcessOutput, std::string> run_and_capture(const ProcessRequest& request) {
  auto child = start(request, true, true, Mode::attached);
  if (!child) return std::unexpected(child.error());
  ProcessOutput output;
  auto drained = drain(child->out, child->err, &output.out, &output.err);
  auto status = wait_for(child->pid);
  if (!drained) return std::unexpected(drained.error());
  if (!status) return std::unexpected(status.error());
  output.status = *status;
  return output;
}

std::expected<void, std::string> spawn_detached(const ProcessRequest& request) {
  auto child = start(request, false, false, Mode::detached);
  if (!child) return std::unexpected(child.error());
  // One small thread per released child waits for it, so it never lingers as
  // a zombie; if we exit first, init adopts it.
  pid_t pid = child->pid;
  try {
    std::thread([pid] { (void)wait_for(pid); }).detach();
  } catch (const std::system_error&) {
    // The child runs all the same; without a thread it stays a zombie until we exit.
  }
  return {};
}

}  // namespace platform
