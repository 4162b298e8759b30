// The speech commands against stand-in `spd-say` and `which` programs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "src/main/speech/speech.h"
#include "tests/fakes/fake_programs.h"
#include "tests/support/test_env.h"
#ifdef _WIN32
#include "platform/process_win32.h"
#endif

namespace ombel::speech {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

std::string repeat(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

fakes::Call spd_say(Args args) { return {.name = "spd-say", .args = std::move(args)}; }
fakes::Call which_spd_say() { return {.name = "which", .args = {"spd-say"}}; }

// Only name and arguments matter here; pids and (inherited, unread) input do not.
std::vector<fakes::Call> name_and_args(std::vector<fakes::Call> calls) {
  for (auto& call : calls) {
    call.pid = 0;
    call.stdin_data.clear();
  }
  return calls;
}

class Speech : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_tts_probe_for_testing();
#ifdef _WIN32
    // Windows has no `which`: this one plays the system's, behind the test's own stand-ins
    // and with a log of its own.
    system_which_.install("which");
    system_which_.put_first_on_path();
#endif
    fakes_.install("spd-say");
    fakes_.put_first_on_path();
  }
  // A stand-in `which` under our control, in front of the system's own.
  void fake_which(int exit_code) {
    fakes_.install("which");
    fakes_.answer("which", {.exit_code = exit_code});
  }
  // Speaks, then waits for the `runs` stand-in runs it makes, the speech run
  // among them, which nobody else waits for.
  std::vector<fakes::Call> speak(std::string_view text, std::optional<std::string_view> lang,
                                 std::optional<float> rate, std::size_t runs = 2) {
    const std::size_t before = fakes_.calls().size();
    auto answer = tts_speak(text, lang, rate);
    EXPECT_TRUE(answer.has_value()) << answer.error();
    auto calls = name_and_args(fakes_.wait_for_calls(before + runs, std::chrono::seconds(10)));
    return {calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()};
  }

#ifdef _WIN32
  fakes::FakePrograms system_which_;  // gone after fakes_, which restores PATH to it first
#endif
  fakes::FakePrograms fakes_;
};

TEST_F(Speech, FindsTheEngineWithTheSystemsWhich) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no which of its own";
#endif
  EXPECT_EQ(find_speech_engine(), "spd-say");
  EXPECT_EQ(tts_available().value(), true);
}

TEST_F(Speech, AvailableProbesOnceForTheWholeProcess) {
  fake_which(0);
  EXPECT_EQ(tts_available().value(), true);
  fakes_.answer("which", {.exit_code = 1});
  EXPECT_EQ(tts_available().value(), true);
  EXPECT_EQ(name_and_args(fakes_.calls()), (std::vector{which_spd_say()}));

  // The engine gone: speak and stop notice at once, available does not.
  EXPECT_EQ(tts_speak("hello", std::nullopt, std::nullopt).error(), "no tts backend");
  EXPECT_EQ(tts_stop().value(), nullptr);
  EXPECT_EQ(tts_available().value(), true);

  reset_tts_probe_for_testing();
  EXPECT_EQ(tts_available().value(), false);
}

TEST_F(Speech, AnEngineInstalledLaterSpeaksAtOnceButStaysUnavailable) {
  fake_which(1);
  EXPECT_EQ(tts_available().value(), false);
  fakes_.answer("which", {.exit_code = 0});
  auto calls = speak("salam", "fa-IR", std::nullopt, 3);
  EXPECT_EQ(calls, (std::vector{which_spd_say(), spd_say({"-C"}),
                                spd_say({"-r", "0", "-l", "fa", "--", "salam"})}));
  EXPECT_EQ(tts_available().value(), false);
}

TEST_F(Speech, SpeakCancelsThenSpeaksTheCutText) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string_view> lang;
    std::optional<float> rate;
    Args args;
  };
  const std::string words = "Salam, donya";
  const Case cases[] = {
      {"no language, normal rate", words, std::nullopt, std::nullopt, {"-r", "0", "--", words}},
      {"a region tag", words, "fa-IR", 1.5f, {"-r", "50", "-l", "fa", "--", words}},
      {"an underscore tag", words, "zh_CN", 0.5f, {"-r", "-50", "-l", "zh", "--", words}},
      {"a bare tag", words, "en", 1.005f, {"-r", "0", "-l", "en", "--", words}},
      {"an empty tag", words, "", 2.5f, {"-r", "100", "-l", "", "--", words}},
      {"slowest", words, std::nullopt, -1.0f, {"-r", "-90", "--", words}},
      {"a leading hyphen", "-C --help", std::nullopt, std::nullopt, {"-r", "0", "--", "-C --help"}},
      {"white space kept",
       "  two words \n",
       std::nullopt,
       std::nullopt,
       {"-r", "0", "--", "  two words \n"}},
      {"500 characters",
       repeat("abcde", 100),
       std::nullopt,
       std::nullopt,
       {"-r", "0", "--", repeat("abcde", 80)}},
      {"500 characters beyond the BMP",
       repeat("\U0001F600", 500),
       std::nullopt,
       std::nullopt,
       {"-r", "0", "--", repeat("\U0001F600", 400)}},
      {"399 blanks and a word: cut at 400",
       repeat(" ", 399) + "a and more",
       std::nullopt,
       std::nullopt,
       {"-r", "0", "--", repeat(" ", 399) + "a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(speak(c.text, c.lang, c.rate), (std::vector{spd_say({"-C"}), spd_say(c.args)}))
        << c.name;
  }
}

TEST_F(Speech, ABlankTextStartsNothing) {
  for (const std::string& blank :
       {std::string(), repeat(" ", 400) + "words after the first 400", std::string("\u3000\t\n")}) {
    EXPECT_EQ(tts_speak(blank, "en", std::nullopt).value(), nullptr);
  }
  EXPECT_TRUE(fakes_.calls().empty());
}

TEST_F(Speech, AFailedCancelDoesNotStopTheSpeech) {
  fakes_.answer("spd-say", {.exit_code = 3, .err = "cannot connect to speech-dispatcher\n"});
  EXPECT_EQ(speak("still spoken", std::nullopt, std::nullopt),
            (std::vector{spd_say({"-C"}), spd_say({"-r", "0", "--", "still spoken"})}));
}

TEST_F(Speech, StopCancelsOnly) {
  EXPECT_EQ(tts_stop().value(), nullptr);
  EXPECT_EQ(name_and_args(fakes_.calls()), (std::vector{spd_say({"-C"})}));
}

TEST_F(Speech, WithoutAnEngine) {
  fake_which(1);
  EXPECT_EQ(tts_available().value(), false);
  EXPECT_EQ(tts_speak("hello", "en", 1.0f).error(), "no tts backend");
  EXPECT_EQ(tts_speak("   ", std::nullopt, std::nullopt).error(), "no tts backend");
  EXPECT_EQ(tts_stop().value(), nullptr);
  EXPECT_EQ(name_and_args(fakes_.calls()),
            (std::vector{which_spd_say(), which_spd_say(), which_spd_say(), which_spd_say()}));
}

TEST_F(Speech, AnEngineThatCannotStartAnswersTheSystemErrorText) {
  // `which` says yes, but there is no spd-say to start.
  fake_which(0);
  fs::remove(fakes_.path("spd-say"));
#ifdef _WIN32
  const bool own_engine = platform::resolve_program_win32(L"spd-say").has_value();
#else
  const bool own_engine = system("command -v spd-say >/dev/null 2>&1") == 0;
#endif
  if (own_engine) GTEST_SKIP() << "this machine has a spd-say of its own";
  EXPECT_EQ(tts_speak("hello", std::nullopt, std::nullopt).error(), "program not found");
}

// A machine without `which`: PATH holds only a folder with an `spd-say` that
// leaves a mark when run (on POSIX using nothing but the shell itself; on Windows the
// stand-in, which needs no PATH, logs its call).
TEST(SpeechWithoutWhich, FindsNoEngine) {
  reset_tts_probe_for_testing();
  fakes::FakePrograms folder;
#ifdef _WIN32
  folder.install("spd-say");
  const auto ran = [&] { return !folder.calls().empty(); };
#else
  const fs::path engine = folder.dir() / "spd-say";
  std::ofstream(engine) << "#!/bin/sh\n: > \"$0.ran\"\n";
  fs::permissions(engine, fs::perms(0755));
  const auto ran = [&] { return fs::exists(folder.dir() / "spd-say.ran"); };
#endif
  folder.put_first_on_path();
  test_env::set_path_to(folder.dir());

  EXPECT_EQ(find_speech_engine(), std::nullopt);
  EXPECT_EQ(tts_available().value(), false);
  EXPECT_EQ(tts_speak("hello", "en", std::nullopt).error(), "no tts backend");
  EXPECT_EQ(tts_stop().value(), nullptr);
  EXPECT_FALSE(ran());
}

}  // namespace
}  // namespace ombel::speech
