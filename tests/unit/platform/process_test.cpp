#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/fakes/fake_programs.h"

namespace {

using platform::ProcessRequest;
using platform::Stdio;

class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() {
    fakes.install("fake");
    fakes.put_first_on_path();
  }
  fakes::FakePrograms fakes;
};

// The state letter of /proc/PID/stat, or 0 once the process is gone.
char process_state(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return 0;
  // The command name stands in parentheses and may itself hold blanks or parentheses, so the
  // search runs from the end. In "123 (sh) S 1" the last one is at index 7, and the state letter
  // at 7 + 2 = 9.
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// The parent's id is the field after the state letter. Call it only for a process that still has
// its /proc entry, since a missing line is not handled as it is in process_state.
int parent_of(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(f, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  char state;
  int ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

// Looks every 20 ms and gives up with false after 30 seconds, so a child that is never reaped
// fails the test instead of hanging it.
bool wait_until_gone(int pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (process_state(pid) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST_F(ProcessTest, ArgumentsReachTheChildUnchanged) {
  // Blanks, quotes, `$(id)`, `*` and `;` would be changed or acted on if a shell saw the command
  // line, and the empty string would vanish. Receiving them unchanged shows that each argument
  // travels by itself.
  const std::vector<std::string> args = {"two words",
                                         "tab\tinside",
                                         "\"double\" and 'single' quotes",
                                         "",
                                         "ساعتِ جهانی",
                                         "-leading-dash",
                                         "--flag=value",
                                         "$HOME `id` $(id)",
                                         "*",
                                         "back\\slash\\",
                                         "new\nline",
                                         "; rm -rf / &",
                                         "trailing blank ",
                                         "ünïcödé ✓"};
  // The two ways of finding the program, a PATH search for a bare name and a direct path, must
  // hand on the same arguments. That makes two logged calls.
  for (bool by_path : {false, true}) {
    SCOPED_TRACE(by_path ? "by path" : "by name");
    ProcessRequest request{.program = by_path ? fakes.path("fake").string() : "fake",
                           .args = args,
                           .no_console_window = true};
    auto status = platform::run_and_wait(request);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->code, 0);
  }
  auto calls = fakes.calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.name, "fake");
    EXPECT_EQ(call.args, args);
    EXPECT_EQ(call.stdin_data, "");  // standard input is null by default
  }
}

TEST_F(ProcessTest, CaptureGivesOutputAndExitCode) {
  struct Case {
    int exit_code;
    std::string out, err;
  };
  // The third case passes the length 15 because its text holds a nul byte, where a plain literal
  // would end after "bytes". 255 is the highest exit code a POSIX child can report.
  const Case cases[] = {
      {0, "plain text\n", ""},
      {1, "", "only an error\n"},
      {2, std::string("bytes\0\r\n\xff as is", 15), "both"},
      {255, "x", "y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit_code);
    fakes.answer("fake", {.exit_code = c.exit_code, .out = c.out, .err = c.err});
    auto output = platform::run_and_capture({.program = "fake", .args = {"a"}});
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->status.code, c.exit_code);
    EXPECT_EQ(output->out, c.out);
    EXPECT_EQ(output->err, c.err);
  }
}

TEST_F(ProcessTest, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Far beyond a pipe's buffer, written to stdout first and then stderr: a
  // reader that finishes one stream before the other would hang here.
  std::string out(4 << 20, 'o'), err(4 << 20, 'e');
  // Puts a different letter at the start of each 4096-byte block (A at 0, B at 4096, and A again
  // after 26 blocks), so lost or swapped blocks show up in the comparison.
  for (size_t i = 0; i < out.size(); i += 4096) out[i] = static_cast<char>('A' + i / 4096 % 26);
  fakes.answer("fake", {.exit_code = 3, .out = out, .err = err});
  auto output = platform::run_and_capture({.program = "fake"});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->status.code, 3);
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both 4 MiB strings on a mismatch.
  EXPECT_TRUE(output->out == out);
  EXPECT_TRUE(output->err == err);

  // run_and_wait drops captured streams instead of letting the child block.
  auto status = platform::run_and_wait(
      {.program = "fake", .stdout_mode = Stdio::capture, .stderr_mode = Stdio::capture});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->code, 3);
}

TEST_F(ProcessTest, ChildEndedBySignalHasNoCode) {
  for (const char* signal : {"TERM", "KILL"}) {
    SCOPED_TRACE(signal);
    // The answer also names exit code 0, so a missing code can only come from the signal. What was
    // written before the signal must still be captured.
    fakes.answer("fake", {.exit_code = 0, .out = "before", .signal = signal});
    auto output = platform::run_and_capture({.program = "fake"});
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->status.code, std::nullopt);
    EXPECT_EQ(output->out, "before");
    auto status = platform::run_and_wait({.program = "fake"});
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->code, std::nullopt);
  }
}

TEST_F(ProcessTest, StartFailuresGiveTheSystemErrorText) {
  auto not_executable = fakes.dir() / "not-executable";
  std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(not_executable, std::filesystem::perms(0644));
  // A bare name present on PATH only as a file that cannot run is not found.
  std::filesystem::copy_file(not_executable, fakes.dir() / "fake-no-x");
  // A folder normally has its execute bits set, so a search that looked only at those would take
  // it for a program.
  std::filesystem::create_directory(fakes.dir() / "fake-dir");
  auto no_interpreter = fakes.dir() / "no-interpreter";
  std::ofstream(no_interpreter) << "echo no first line naming an interpreter\n";
  std::filesystem::permissions(no_interpreter, std::filesystem::perms(0755));

  struct Case {
    std::string program;
    std::string text;
  };
  // A bare name that the search cannot resolve gives "program not found", while a name with a
  // slash skips the search and gives the system's own error. The empty name counts as not found.
  const Case cases[] = {
      {"fake-nowhere-on-path", "program not found"},
      {"fake-no-x", "program not found"},
      {"fake-dir", "program not found"},
      {"", "program not found"},
      {(fakes.dir() / "missing").string(), "No such file or directory (os error 2)"},
      {(fakes.dir() / "missing-folder/fake").string(), "No such file or directory (os error 2)"},
      {not_executable.string(), "Permission denied (os error 13)"},
      {(fakes.dir() / "fake-dir").string(), "Permission denied (os error 13)"},
      // Never handed to a shell instead.
      {no_interpreter.string(), "Exec format error (os error 8)"},
  };
  // The three ways of starting must report the same text. That includes the detached start, whose
  // caller does not wait for the child and still has to learn that it never began.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    ProcessRequest request{.program = c.program};
    auto status = platform::run_and_wait(request);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), c.text);
    auto output = platform::run_and_capture(request);
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error(), c.text);
    auto detached = platform::spawn_detached(request);
    ASSERT_FALSE(detached);
    EXPECT_EQ(detached.error(), c.text);
  }
  EXPECT_TRUE(fakes.calls().empty());
}

TEST(ProcessPathSearch, TakesTheFirstFolderWithAnExecutableOfThatName) {
  // Both folders hold a program of the same name, and each keeps its own call log, so the logs
  // tell which one ran.
  fakes::FakePrograms later, earlier;
  later.install("tool");
  earlier.install("tool");
  later.put_first_on_path();
  earlier.put_first_on_path();  // now: earlier, later, the rest
  auto first = platform::run_and_wait({.program = "tool", .args = {"1"}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(earlier.calls().size(), 1u);
  EXPECT_TRUE(later.calls().empty());

  // A file there that may not run does not hide the later one.
  std::filesystem::permissions(earlier.path("tool"), std::filesystem::perms(0644));
  auto second = platform::run_and_wait({.program = "tool", .args = {"2"}});
  ASSERT_TRUE(second) << second.error();
  // Still one call, the one from before its execute bit was taken away; the second run went to the
  // later folder.
  EXPECT_EQ(earlier.calls().size(), 1u);
  ASSERT_EQ(later.calls().size(), 1u);
  EXPECT_EQ(later.calls()[0].args, std::vector<std::string>{"2"});
}

// A request that cannot be carried out as written is refused before anything starts, as the empty
// call log at the end shows. The explicit length 3 keeps the nul byte and the letter after it in
// the argument.
TEST_F(ProcessTest, RequestsThatCannotBeExpressedAreRefused) {
  // exec would cut these at the nul byte and run something else.
  auto nul_arg = platform::run_and_wait({.program = "fake", .args = {std::string("a\0b", 3)}});
  ASSERT_FALSE(nul_arg);
  EXPECT_EQ(nul_arg.error(), "argument holds a nul byte");
  auto captured_stdin = platform::run_and_wait({.program = "fake", .stdin_mode = Stdio::capture});
  ASSERT_FALSE(captured_stdin);
  EXPECT_EQ(captured_stdin.error(), "standard input can be null or inherited, not captured");
  EXPECT_TRUE(fakes.calls().empty());
}

TEST_F(ProcessTest, StreamsAreInheritedOrNullAsAsked) {
  // The tool runs the stand-in with its own standard streams: a pipe from the
  // shell on stdin, our capture pipes on stdout and stderr.
  fakes.answer("fake", {.exit_code = 7, .out = "to stdout", .err = "to stderr"});
  std::string tool = PROCESS_TOOL;
  auto run = [&](std::string_view modes) {
    return platform::run_and_capture(
        {.program = "sh",
         .args = {"-c", "printf 'piped\\ninput' | \"$0\" wait " + std::string(modes) + " fake x",
                  tool}});
  };
  auto inherited = run("inherit inherit inherit");
  ASSERT_TRUE(inherited) << inherited.error();
  EXPECT_EQ(inherited->status.code, 7);
  EXPECT_EQ(inherited->out, "to stdout");
  EXPECT_EQ(inherited->err, "to stderr");

  auto nulled = run("null null null");
  ASSERT_TRUE(nulled) << nulled.error();
  EXPECT_EQ(nulled->status.code, 7);
  EXPECT_EQ(nulled->out, "");
  EXPECT_EQ(nulled->err, "");

  auto calls = fakes.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].stdin_data, "piped\ninput");
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"x"});
  EXPECT_EQ(calls[1].stdin_data, "");
}

TEST_F(ProcessTest, ChildGetsOnlyTheStandardDescriptors) {
  // A descriptor left open without close-on-exec, as a library might.
  int leaked = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 57);
  ASSERT_GE(leaked, 57);
  auto output = platform::run_and_capture(
      {.program = "sh", .args = {"-c", "for f in /proc/$$/fd/*; do echo \"${f##*/}\"; done"}});
  ::close(leaked);
  ASSERT_TRUE(output) << output.error();
  std::istringstream lines(output->out);
  std::vector<std::string> fds;
  for (std::string fd; std::getline(lines, fd);) fds.push_back(fd);
  // Finding standard output in the list shows that the listing worked; without that, the absence
  // of the leaked number would prove nothing.
  EXPECT_NE(std::find(fds.begin(), fds.end(), "1"), fds.end()) << output->out;
  EXPECT_EQ(std::find(fds.begin(), fds.end(), std::to_string(leaked)), fds.end()) << output->out;
}

TEST_F(ProcessTest, DetachedChildIsReapedWhenItEnds) {
  fakes.answer("fake", {.exit_code = 4});
  auto started = platform::spawn_detached({.program = "fake", .args = {"--detached"}});
  ASSERT_TRUE(started) << started.error();
  // spawn_detached returns without waiting for the child, so its call may not be in the log yet.
  auto calls = fakes.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"--detached"});
  // A zombie keeps its /proc entry (state Z) until someone reaps it.
  EXPECT_TRUE(wait_until_gone(calls[0].pid)) << "state " << process_state(calls[0].pid);
}

TEST_F(ProcessTest, DetachedChildOutlivesItsCaller) {
  // Orphans come to us instead of init, so we can see the child lose its
  // parent and still run, and clean it up afterwards.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  fakes.answer("fake", {.delay_seconds = 600});
  auto caller = platform::run_and_wait({.program = PROCESS_TOOL, .args = {"detach", "fake", "y"}});
  ASSERT_TRUE(caller) << caller.error();
  ASSERT_EQ(caller->code, 0);
  auto calls = fakes.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  int pid = calls[0].pid;
  char state = process_state(pid);
  EXPECT_TRUE(state != 0 && state != 'Z' && state != 'X') << "state " << state;  // alive
  // The helper that started it has exited, so as subreaper this process has become its parent.
  EXPECT_EQ(parent_of(pid), ::getpid());
  // Leading its own session also makes it the leader of its own process group, which is why the
  // negative id in the kill below reaches the group.
  EXPECT_EQ(::getsid(pid), pid);  // a session of its own
  // Its whole group, the stand-in's sleep included, then reap them.
  ::kill(-pid, SIGKILL);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  // Ends when waitpid has no child left to report, so no orphan handed to this process stays
  // behind as a zombie for later tests.
  while (::waitpid(-1, &status, 0) > 0) {
  }
}

TEST(SystemErrorText, IsTheOsMessageAndNumber) {
  EXPECT_EQ(platform::system_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(platform::system_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(platform::system_error_text(ENOEXEC), "Exec format error (os error 8)");
}

}  // namespace
