// platform/process on Windows: real child processes (the stand-in .exe, which logs its
// arguments as CommandLineToArgvW reads them), started through CreateProcessW.
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "platform/process_win32.h"
#include "platform/win32_text.h"
#include "tests/fakes/fake_programs.h"

namespace {

using platform::ProcessRequest;
using platform::Stdio;
using platform::win32::to_utf16;
using platform::win32::to_utf8;

class ProcessTest : public ::testing::Test {
 protected:
  ProcessTest() {
    fakes.install("fake");
    fakes.put_first_on_path();
  }
  fakes::FakePrograms fakes;
};

// What CommandLineToArgvW makes of a command line, after the program's name.
std::vector<std::wstring> read_back(const std::wstring& line) {
  int argc = 0;
  // Returns one block holding both the pointers and the strings, so a single LocalFree releases it
  // once the arguments are copied. On failure it returns null, and the list stays empty.
  LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &argc);
  std::vector<std::wstring> args;
  // Starts at 1 because the first word, the program's name, is split by different rules from the
  // rest, so callers put a dummy name in front.
  for (int i = 1; argv && i < argc; ++i) args.emplace_back(argv[i]);
  ::LocalFree(argv);
  return args;
}

TEST(ArgumentQuoting, IsWhatCommandLineToArgvWReadsBack) {
  struct Case {
    std::wstring arg, written;
  };
  // Quotes go around an argument only when it is empty or holds a blank or a tab. Backslashes are
  // doubled only in front of a quote: `trailing\` stays as it is, while `blank and trailing\` ends
  // in two, because the closing quote follows. One backslash before an inner quote becomes three:
  // two for itself and one for the quote.
  const Case cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"two words", L"\"two words\""},
      {L"tab\there", L"\"tab\there\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\"b", L"a\\\"b"},
      {L"back\\slash", L"back\\slash"},
      {L"trailing\\", L"trailing\\"},
      {L"blank and trailing\\", L"\"blank and trailing\\\\\""},
      {L"before quote\\\"", L"\"before quote\\\\\\\"\""},
      {L"\\\\server\\share\\", L"\\\\server\\share\\"},
      {L"new\nline", L"new\nline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8(c.arg));
    std::wstring line;
    platform::append_quoted_argument(line, c.arg);
    EXPECT_EQ(line, c.written);
    // Checks the other direction as well, so the expected text in the table is itself proved right
    // by the system's parser.
    EXPECT_EQ(read_back(L"\"C:\\p.exe\" " + line), std::vector<std::wstring>{c.arg});
  }
  // Every mix of the characters that matter, up to four of them, in one command line.
  const std::wstring alphabet = L"\\\" a\t";
  // Grows to each string of up to four characters from an alphabet of five: 1 + 5 + 25 + 125 + 625
  // = 781 arguments, the empty one included.
  std::vector<std::wstring> all = {L""};
  for (std::size_t length = 1, from = 0; length <= 4; ++length) {
    // Taken before the inner loop appends, so each round extends only the strings of the previous
    // length. Indexes are used because push_back may move the elements and invalidate iterators.
    const std::size_t to = all.size();
    for (std::size_t i = from; i < to; ++i)
      for (wchar_t c : alphabet) all.push_back(all[i] + c);
    from = to;
  }
  // Putting the arguments on one line also catches an unbalanced quote, which would swallow the
  // blank after it and merge neighbours.
  std::wstring line = L"\"C:\\p.exe\"";
  for (const auto& arg : all) {
    line += L' ';
    platform::append_quoted_argument(line, arg);
  }
  EXPECT_EQ(read_back(line), all);
}

// Some requests have no faithful form on a Windows command line: a nul byte would end it early,
// 0xff occurs in no valid UTF-8 text, and a quote inside the program's name could not be escaped.
// Each gets an error instead of a changed command.
TEST(CommandLine, RefusesWhatCannotBeWritten) {
  auto nul = platform::command_line_win32(L"C:\\p.exe", {std::string("a\0b", 3)});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error(), "argument holds a nul byte");
  auto bad_utf8 = platform::command_line_win32(L"C:\\p.exe", {"\xff"});
  ASSERT_FALSE(bad_utf8);
  EXPECT_EQ(bad_utf8.error(), "argument is not valid UTF-8");
  auto quoted_program = platform::command_line_win32(L"C:\\a\"b.exe", {});
  ASSERT_FALSE(quoted_program);
  EXPECT_EQ(quoted_program.error(), "program name holds a quote");
}

TEST_F(ProcessTest, ArgumentsReachTheChildUnchanged) {
  // `%PATH%`, `^&` and `|` would be expanded or acted on by the command interpreter, so their
  // arrival unchanged shows that none stands in between. The two empty arguments, one in the
  // middle and one near the end, must keep their places.
  const std::vector<std::string> args = {"two words",
                                         "tab\tinside",
                                         "\"double\" and 'single' quotes",
                                         "",
                                         "back\\slash\\",
                                         "blank then backslash \\",
                                         "backslashes before a quote \\\\\"",
                                         "\\\\server\\share",
                                         "ساعتِ جهانی",
                                         "ünïcödé ✓ 😀",
                                         "new\nline",
                                         "%PATH% ^& | < > !x!",
                                         "",
                                         "-leading-dash"};
  for (bool by_path : {false, true}) {
    SCOPED_TRACE(by_path ? "by path" : "by name");
    const std::string program = by_path ? to_utf8(fakes.path("fake").native()) : "fake";
    // no_console_window changes along with by_path, so the two rounds cover both settings as well
    // as both ways of naming the program.
    auto status = platform::run_and_wait(
        {.program = program, .args = args, .no_console_window = by_path});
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

TEST(ProcessNonAsciiPath, ProgramInAPersianFolderStartsByPathAndByName) {
  fakes::FakePrograms fakes;
  const auto folder = fakes.dir() / to_utf16("برنامه‌ها ✓").value();
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(fakes.install("fake"), folder / to_utf16("ساعت.exe").value());
  std::filesystem::remove(fakes.path("fake"));
  auto by_path = platform::run_and_wait(
      {.program = to_utf8((folder / to_utf16("ساعت.exe").value()).native()), .args = {"۱"}});
  ASSERT_TRUE(by_path) << by_path.error();
  const auto saved = platform::win32::environment_variable(L"PATH");
  // PATH is replaced, not extended, so the bare name can be found only in this folder. It is put
  // back before the result is asserted, because a failing ASSERT would leave the test with PATH
  // changed.
  ASSERT_EQ(_wputenv_s(L"PATH", folder.c_str()), 0);
  auto by_name = platform::run_and_wait({.program = "ساعت", .args = {"۲"}});
  ASSERT_EQ(_wputenv_s(L"PATH", saved.value_or(L"").c_str()), 0);
  ASSERT_TRUE(by_name) << by_name.error();
  // The stand-in logs to the folder it runs from.
  std::ifstream log(folder / L"calls.log", std::ios::binary);
  std::stringstream text;
  text << log.rdbuf();
  const auto calls = fakes::parse_calls(text.str());
  ASSERT_EQ(calls.size(), 2u);
  // The log gives the name without .exe, although the file has it and the second request left it
  // out. The different digits in the arguments show which call is which.
  EXPECT_EQ(calls[0].name, "ساعت");
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"۱"});
  EXPECT_EQ(calls[1].args, std::vector<std::string>{"۲"});
}

TEST_F(ProcessTest, CaptureGivesOutputAndExitCode) {
  struct Case {
    int exit_code;
    std::string out, err;
  };
  // Windows exit codes have 32 bits, so 70000 must come back whole and not cut to eight bits.
  // 0xC0000005 read as a signed int is -1073741819. The length 15 carries the text past its nul
  // byte.
  const Case cases[] = {
      {0, "plain text\n", ""},
      {1, "", "only an error\n"},
      {3, std::string("bytes\0\r\n\xff as is", 15), "both"},
      {255, "x", "y"},
      {70000, "", ""},
      // A 32-bit code with the top bit set, as a crashed program's: negative.
      {static_cast<int>(0xC0000005u), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit_code);
    fakes.answer("fake", {.exit_code = c.exit_code, .out = c.out, .err = c.err});
    auto output = platform::run_and_capture({.program = "fake", .args = {"a"}});
    ASSERT_TRUE(output) << output.error();
    EXPECT_EQ(output->status.code, c.exit_code);
    EXPECT_EQ(output->out, c.out);
    EXPECT_EQ(output->err, c.err);
    // Run again without capturing, since both ways of waiting must report the same code.
    auto status = platform::run_and_wait({.program = "fake"});
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->code, c.exit_code);
  }
}

TEST_F(ProcessTest, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Far beyond a pipe's buffer, written to stdout first and then stderr.
  std::string out(4 << 20, 'o'), err(4 << 20, 'e');
  // A new letter every 4096 bytes makes a lost or misplaced block visible, which a run of equal
  // characters would hide.
  for (size_t i = 0; i < out.size(); i += 4096) out[i] = static_cast<char>('A' + i / 4096 % 26);
  fakes.answer("fake", {.exit_code = 3, .out = out, .err = err});
  auto output = platform::run_and_capture({.program = "fake"});
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->status.code, 3);
  EXPECT_TRUE(output->out == out);
  EXPECT_TRUE(output->err == err);
  // This call returns only a status, so the captured output has nowhere to go. It must still be
  // drained, or the child would block on a full pipe and never exit.
  auto status = platform::run_and_wait(
      {.program = "fake", .stdout_mode = Stdio::capture, .stderr_mode = Stdio::capture});
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->code, 3);
}

TEST_F(ProcessTest, StartFailuresGiveTheSystemErrorText) {
  const auto dir = fakes.dir();
  // Carries the very name that a search for "fake-dir" would try, so only a check of the entry's
  // kind can rule it out.
  std::filesystem::create_directory(dir / L"fake-dir.exe");
  std::ofstream(dir / L"script.bat") << "@echo off\r\n";
  const std::string missing = to_utf8((dir / L"missing.exe").native());
  struct Case {
    std::string program;
    std::string text;
  };
  // Bare names go through the search and fail with one fixed text. A full path to a batch file
  // gets its own message, and other full paths give the system's error, which tells a missing file
  // from a missing folder.
  const Case cases[] = {
      {"fake-nowhere-on-path", "program not found"},
      {"fake-dir", "program not found"},  // a folder of that name is no program
      {"", "program not found"},
      {"script", "program not found"},  // batch files are never searched for
      {to_utf8((dir / L"script.bat").native()), "batch files are not started as programs"},
      {missing, platform::system_error_text(ERROR_FILE_NOT_FOUND)},
      {to_utf8((dir / L"no-folder" / L"fake.exe").native()),
       platform::system_error_text(ERROR_PATH_NOT_FOUND)},
  };
  // The same request goes through the three ways of starting, which must agree on the text;
  // afterwards the log must show that nothing ran.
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

TEST(SystemErrorText, IsTheSystemMessageAndNumber) {
  // FormatMessageW's text without its line break, in wine's words or Windows'.
  struct Case {
    int code;
    std::vector<std::string> texts;
  };
  // Each code accepts either wording, but both must end with the number in the same form, directly
  // after the message.
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND,
       {"File not found. (os error 2)",
        "The system cannot find the file specified. (os error 2)"}},
      {ERROR_ACCESS_DENIED, {"Access denied. (os error 5)", "Access is denied. (os error 5)"}},
  };
  for (const auto& c : cases) {
    const std::string text = platform::system_error_text(c.code);
    EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), text), c.texts.end()) << text;
  }
}

TEST(ProcessPathSearch, FirstFolderOnPathWinsAndTheCurrentFolderNever) {
  fakes::FakePrograms later, earlier, current;
  later.install("tool");
  earlier.install("tool");
  current.install("tool");
  later.put_first_on_path();
  earlier.put_first_on_path();  // now: earlier, later, the rest
  // Windows by itself looks in the current folder when given a bare name, so a matching program is
  // placed there to show that this search does not. The test moves elsewhere at the end, because
  // Windows will not delete a folder that a process has as its current one.
  ASSERT_TRUE(::SetCurrentDirectoryW(current.dir().c_str()));
  // Without extension, with it, and in another case: the three spellings must lead to the same
  // file, hence three calls in the first folder's log.
  for (const char* name : {"tool", "tool.exe", "TOOL"}) {
    SCOPED_TRACE(name);
    auto run = platform::run_and_wait({.program = name, .args = {name}});
    ASSERT_TRUE(run) << run.error();
  }
  EXPECT_EQ(earlier.calls().size(), 3u);
  EXPECT_TRUE(later.calls().empty());

  // Only PATH's absolute folders count: a program in the current folder alone is not found,
  // even with "." and an empty entry on PATH.
  std::filesystem::remove(earlier.path("tool"));
  std::filesystem::remove(later.path("tool"));
  const auto path = platform::win32::environment_variable(L"PATH").value_or(L"");
  // "." and the empty entry between the two semicolons could both be read as the current folder,
  // where the program still lies.
  ASSERT_EQ(_wputenv_s(L"PATH", (L".;;" + path).c_str()), 0);
  auto not_found = platform::run_and_wait({.program = "tool"});
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error(), "program not found");
  EXPECT_TRUE(current.calls().empty());
  ::SetCurrentDirectoryW(platform::win32::environment_variable(L"SystemRoot")->c_str());
}

TEST_F(ProcessTest, PathextDecidesTheExtensionsTried) {
  // The same program under another extension, and no other.exe beside it, so only a search that
  // tries .com can find it.
  std::filesystem::copy_file(fakes.path("fake"), fakes.dir() / L"other.com");
  const auto saved = platform::win32::environment_variable(L"PATHEXT");
  // PATHEXT is read again for each request: the first run has no .COM in it, the second has. Both
  // results are kept and the variable restored before anything is asserted.
  ASSERT_EQ(_wputenv_s(L"PATHEXT", L".EXE;.BAT"), 0);
  auto without_com = platform::run_and_wait({.program = "other"});
  ASSERT_EQ(_wputenv_s(L"PATHEXT", L".EXE;.COM"), 0);
  auto with_com = platform::run_and_wait({.program = "other"});
  ASSERT_EQ(_wputenv_s(L"PATHEXT", saved.value_or(L"").c_str()), 0);
  ASSERT_FALSE(without_com);
  EXPECT_EQ(without_com.error(), "program not found");
  ASSERT_TRUE(with_com) << with_com.error();
  auto calls = fakes.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The log keeps the .com extension, which confirms which file was started.
  EXPECT_EQ(calls[0].name, "other.com");
}

TEST_F(ProcessTest, DetachedChildRunsOnByItself) {
  // The half-second delay and the exit code of 4 concern only the child; the start itself must
  // already have succeeded.
  fakes.answer("fake", {.exit_code = 4, .delay_seconds = 0.5});
  auto started = platform::spawn_detached({.program = "fake", .args = {"--detached", "a b"}});
  ASSERT_TRUE(started) << started.error();
  // The start returns without waiting, so the log has to be polled until the call appears.
  auto calls = fakes.wait_for_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"--detached", "a b"}));
}

// Both requests fail before a process is made, which the empty log confirms. The length 3 is
// needed for the argument to include its nul byte.
TEST_F(ProcessTest, RequestsThatCannotBeExpressedAreRefused) {
  auto nul_arg = platform::run_and_wait({.program = "fake", .args = {std::string("a\0b", 3)}});
  ASSERT_FALSE(nul_arg);
  EXPECT_EQ(nul_arg.error(), "argument holds a nul byte");
  auto captured_stdin = platform::run_and_wait({.program = "fake", .stdin_mode = Stdio::capture});
  ASSERT_FALSE(captured_stdin);
  EXPECT_EQ(captured_stdin.error(), "standard input can be null or inherited, not captured");
  EXPECT_TRUE(fakes.calls().empty());
}

TEST(FakePrograms, LeavesTheRunnersOwnStandardInputUnread) {
  // Our standard input becomes a pipe, as a CI runner's may be: one that never closes would
  // keep a stand-in that reads it waiting for ever. This one holds bytes that are not the
  // test's to give.
  HANDLE read_end = nullptr, write_end = nullptr;
  // Marks both pipe handles as inheritable; a child can use the read end as its standard input
  // only if it may inherit it.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  DWORD wrote = 0;
  ASSERT_TRUE(::WriteFile(write_end, "runner's", 8, &wrote, nullptr));
  ::CloseHandle(write_end);
  const HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
  ASSERT_TRUE(::SetStdHandle(STD_INPUT_HANDLE, read_end));
  {
    fakes::FakePrograms fakes;
    fakes.install("powershell");
    fakes.put_first_on_path();
    // Inheriting is what exposes the pipe to the child; with the default null input there would be
    // nothing to leave unread.
    auto status = platform::run_and_wait({.program = "powershell", .stdin_mode = Stdio::inherit});
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->code, 0);
    auto calls = fakes.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].stdin_data, "");
  }
  ::SetStdHandle(STD_INPUT_HANDLE, saved);
  ::CloseHandle(read_end);
}

}  // namespace
