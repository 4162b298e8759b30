// The program's arguments on Windows: read from its UTF-16 command line, in UTF-8, never
// through the ANSI code page of the C runtime's argv.
#include <windows.h>

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/process_win32.h"
#include "src/main/command_line.h"

namespace {

using Args = std::vector<std::string>;

// The probe's output: each argument as "<length>\n<bytes>\n".
Args read_probe(std::string_view out) {
  Args args;
  while (!out.empty()) {
    const auto eol = out.find('\n');
    std::size_t length = 0;
    if (eol == std::string_view::npos ||
        std::from_chars(out.data(), out.data() + eol, length).ec != std::errc() ||
        out.size() < eol + 2 + length) {
      ADD_FAILURE() << "unreadable probe output";
      break;
    }
    args.emplace_back(out.substr(eol + 1, length));
    out.remove_prefix(eol + 2 + length);
  }
  return args;
}

const Args kArgs = {"https://app.ombel.ir/app/ساعت",
                    "ساعتِ جهانی",
                    "ünïcödé ✓ 😀",
                    "",
                    "two words",
                    "say \"hi\"",
                    "back\\slash\\",
                    "--ombel-signin-state"};

TEST(ProgramArgs, NonAsciiArgumentsReachTheProgramUnchanged) {
  auto out = platform::run_and_capture({.program = ARGS_PROBE, .args = kArgs});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->status.code, 0);
  const Args read = read_probe(out->out);
  ASSERT_EQ(read.size(), kArgs.size() + 1);
  EXPECT_TRUE(read[0].ends_with("args_probe.exe")) << read[0];
  EXPECT_EQ(Args(read.begin() + 1, read.end()), kArgs);
}

TEST(ProgramArgs, CommandLinesSplitAsWindowsSplitsThem) {
  std::wstring line = L"\"C:\\Program Files\\ساعت\\ombel-timezone.exe\"";
  for (const auto& arg : kArgs) {
    line += L' ';
    std::wstring wide(arg.size() * 2, L'\0');
    wide.resize(::MultiByteToWideChar(CP_UTF8, 0, arg.data(), static_cast<int>(arg.size()),
                                      wide.data(), static_cast<int>(wide.size())));
    platform::append_quoted_argument(line, wide);
  }
  auto args = ombel::split_command_line(line);
  ASSERT_TRUE(args) << args.error();
  Args expected = {"C:\\Program Files\\ساعت\\ombel-timezone.exe"};
  expected.insert(expected.end(), kArgs.begin(), kArgs.end());
  EXPECT_EQ(*args, expected);
}

TEST(ProgramArgs, AnUnpairedSurrogateIsNotUnicode) {
  // U+D800 alone, then a pair that is fine (U+1F600).
  auto args = ombel::split_command_line(L"ombel-timezone.exe a\xD800z \xD83D\xDE00");
  ASSERT_FALSE(args);
  EXPECT_EQ(args.error(), "command-line argument is not valid Unicode: \"a\\xed\\xa0\\x80z\"");
  auto paired = ombel::split_command_line(L"ombel-timezone.exe \xD83D\xDE00");
  ASSERT_TRUE(paired) << paired.error();
  EXPECT_EQ(*paired, (Args{"ombel-timezone.exe", "😀"}));
}

}  // namespace
