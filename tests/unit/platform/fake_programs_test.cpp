/*
 * Checks the fake programs that tests put on PATH in place of real ones, and the log they leave. A
 * test installs names, may set an answer for a name, puts the folder first on PATH and then starts
 * real child processes through platform::run_and_capture or run_and_wait. The children write their
 * calls to a log in the fakes' folder, from which calls() returns name, arguments, standard input
 * and process id. PATH belongs to the whole process and is put back when the FakePrograms object
 * goes.
 */
#include "tests/fakes/fake_programs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/process.h"

namespace {

TEST(FakePrograms, ParsesEveryByteAndSkipsAnUnfinishedEntry) {
  // A byte count stands before each text, so newlines inside it are data: "4\na\nb\n\n" is the
  // four bytes a, newline, b, newline, then a separator. A count of 0 is an empty argument and is
  // kept. The last entry promises 9 bytes but ends after the 4 of "half", so it is dropped.
  std::string log =
      "call reg\npid 12\nargs 3\n5\nquery\n0\n\n4\na\nb\n\nstdin 2\n\n\n\nend\n"
      "call which\npid 13\nargs 0\nstdin 0\n\nend\n"
      "call spd-say\npid 14\nargs 1\n9\nhalf";
  auto calls = fakes::parse_calls(log);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (fakes::Call{"reg", {"query", "", "a\nb\n"}, "\n\n", 12}));
  EXPECT_EQ(calls[1], (fakes::Call{"which", {}, "", 13}));
}

TEST(FakePrograms, NamesInOneFolderAnswerEachTheirOwn) {
  fakes::FakePrograms fakes;
  fakes.install("spd-say");
  fakes.install("explorer.exe");
  fakes.install("xdg-open");
  fakes.answer("spd-say", {.exit_code = 0, .out = "spoken"});
  fakes.answer("explorer.exe", {.exit_code = 1, .err = "no such folder"});
  // The programs below are given by bare name, so the folder has to be on PATH before the first
  // run.
  fakes.put_first_on_path();

  // Non-ASCII text, a backslash and a space have to reach the program unchanged, as the log
  // comparison below shows.
  auto say = platform::run_and_capture({.program = "spd-say", .args = {"-w", "سلام"}});
  auto explorer = platform::run_and_capture({.program = "explorer.exe", .args = {"C:\\x y"}});
  auto open = platform::run_and_capture({.program = "xdg-open", .args = {"https://a.example/"}});
  ASSERT_TRUE(say && explorer && open);
  EXPECT_EQ(say->status.code, 0);
  EXPECT_EQ(say->out, "spoken");
  EXPECT_EQ(explorer->status.code, 1);
  EXPECT_EQ(explorer->err, "no such folder");
  EXPECT_EQ(open->status.code, 0);  // installed and never answered: success, no output
  EXPECT_EQ(open->out, "");

  // The answer can change between calls.
  fakes.answer("spd-say", {.exit_code = 9});
  auto again = platform::run_and_capture({.program = "spd-say"});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status.code, 9);
  // The new answer sets no output, so the earlier "spoken" must not linger.
  EXPECT_EQ(again->out, "");

  // The runs followed one another, so the log order is the call order.
  auto calls = fakes.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].name, "spd-say");
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-w", "سلام"}));
  EXPECT_EQ(calls[1].name, "explorer.exe");
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"C:\\x y"}));
  EXPECT_EQ(calls[2].name, "xdg-open");
  EXPECT_EQ(calls[3].name, "spd-say");
  EXPECT_TRUE(calls[3].args.empty());
}

TEST(FakePrograms, ConcurrentCallsLogWholeEntries) {
  fakes::FakePrograms fakes;
  fakes.install("cmd");
  fakes.put_first_on_path();
  // Eight stand-ins at once, each with a long argument.
  std::string script = "for i in 1 2 3 4 5 6 7 8; do cmd \"$i\" \"$0\" & done; wait";
  // With sh -c the first word after the script becomes $0, so each fake gets its loop number and
  // the 20000 letters. The closing wait keeps the shell alive until all eight are done, so the log
  // is complete when read.
  auto run =
      platform::run_and_wait({.program = "sh", .args = {"-c", script, std::string(20000, 'z')}});
  ASSERT_TRUE(run) << run.error();
  auto calls = fakes.calls();
  ASSERT_EQ(calls.size(), 8u);
  std::vector<std::string> seen;
  for (const auto& call : calls) {
    ASSERT_EQ(call.args.size(), 2u);
    // Entries written into each other would break a byte count or this text.
    EXPECT_EQ(call.args[1], std::string(20000, 'z'));
    seen.push_back(call.args[0]);
  }
  // The eight run side by side and may log in any order, so only the set of numbers is compared.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
}

TEST(FakePrograms, PathIsRestoredAfterwards) {
  // An unset PATH is treated as empty text, here and in the last comparison.
  std::string before = std::getenv("PATH") ? std::getenv("PATH") : "";
  {
    fakes::FakePrograms fakes;
    fakes.put_first_on_path();
    // rfind with position 0 can match only at the very start, so this checks that the folder comes
    // first.
    EXPECT_EQ(std::string(std::getenv("PATH")).rfind(fakes.dir().string() + ":", 0), 0u);
  }
  EXPECT_EQ(std::getenv("PATH") ? std::getenv("PATH") : "", before);
}

}  // namespace

namespace {

TEST(FakePrograms, StopsAtOnceWhenKilledDuringItsDelay) {
  fakes::FakePrograms fakes;
  fakes.install("spd-say");
  fakes.answer("spd-say", {.delay_seconds = 600});
  fakes.put_first_on_path();
  // Were the delay's sleep left running with our pipe, this would hang.
  std::string script =
      "spd-say hello & while [ ! -s \"$0\" ]; do sleep 0.02; done; kill -TERM $!; wait $!; echo $?";
  // The script gets the log's path as $0 and waits until the log has content, so the signal
  // arrives after the call was recorded and during the delay. The shell reports a death by signal
  // as 128 plus its number: 128 + 15 = 143.
  auto output = platform::run_and_capture(
      {.program = "sh", .args = {"-c", script, (fakes.dir() / "calls.log").string()}});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->out, "143\n");  // ended by SIGTERM
  // The entry is complete although the program was killed, since an unfinished one would be
  // skipped.
  EXPECT_EQ(fakes.calls().size(), 1u);
}

}  // namespace

namespace {

TEST(FakePrograms, LeavesTheRunnersOwnStandardInputUnread) {
  // Our standard input becomes a pipe that never closes, as a CI runner's may.
  int saved = ::dup(0);
  // The write end, fds[1], stays open until the test is over, so a read of standard input would
  // wait forever instead of finding the end.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::dup2(fds[0], 0), 0);
  ::close(fds[0]);
  {
    fakes::FakePrograms fakes;
    fakes.install("powershell");
    fakes.put_first_on_path();
    // Inheriting hands the open pipe to the fake, which must finish without reading it and log
    // empty input.
    auto status =
        platform::run_and_wait({.program = "powershell", .stdin_mode = platform::Stdio::inherit});
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->code, 0);
    auto calls = fakes.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].stdin_data, "");
  }
  ::dup2(saved, 0);
  ::close(saved);
  ::close(fds[1]);
}

}  // namespace
