// Stand-in system programs for tests that run real child processes.
//
//   fakes::FakePrograms fakes;                  // a fresh folder, removed at the end
//   fakes.install("spd-say");                   // the stand-in, under that name
//   fakes.answer("spd-say", {.exit_code = 2, .out = "bytes as is", .err = "",
//                            .delay_seconds = 0.5});
//   fakes.put_first_on_path();                  // PATH is restored at the end
//   ... run the code under test, which starts "spd-say" by name ...
//   std::vector<fakes::Call> calls = fakes.calls();  // name, args, stdin, pid; in call order
//   fakes.wait_for_calls(1);                    // for a child nobody waits for
//
// One folder holds any number of names, each with its own answer; answer()
// again changes it for later calls. `.signal = "KILL"` ends the stand-in by
// that signal after it has written its output. A stand-in reads its standard
// input to the end, logs the call, then waits the delay, writes its output and
// exits. Standard input it inherits from the test program itself (a terminal,
// or the runner's pipe) is left unread and logged as empty, so such a call
// cannot hang. Setup failures abort the test program.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fakes {

struct Answer {
  int exit_code = 0;
  std::string out{};  // standard output, byte for byte
  std::string err{};  // standard error, byte for byte
  double delay_seconds = 0;
  std::string signal{};  // e.g. "TERM": end by this signal instead of exit_code
};

struct Call {
  std::string name{};
  std::vector<std::string> args{};
  std::string stdin_data{};
  int pid = 0;

  bool operator==(const Call&) const = default;
};

class FakePrograms {
 public:
  FakePrograms();
  ~FakePrograms();
  FakePrograms(const FakePrograms&) = delete;
  FakePrograms& operator=(const FakePrograms&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // Where the stand-in for `name` lies once installed (on Windows with ".exe" added:
  // give names there without it).
  std::filesystem::path path(std::string_view name) const;

  // Installs the stand-in as `name`, answering exit code 0 and no output
  // until told otherwise.
  std::filesystem::path install(std::string_view name);
  void answer(std::string_view name, const Answer& answer);

  // Puts dir() first on PATH until this object goes away.
  void put_first_on_path();

  // Every call logged so far, oldest first.
  std::vector<Call> calls() const;
  // Waits (up to `timeout`) until at least `count` calls are logged.
  std::vector<Call> wait_for_calls(
      size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  std::filesystem::path dir_;
  std::optional<std::string> saved_path_;
  bool path_changed_ = false;
};

// Installs the stand-in as the program file `target` itself (on Windows a name ending in
// ".exe"), in any folder: it logs to calls.log beside itself and answers from the files
// named after it there. On Windows one installed before stays, as a running program's file
// cannot be replaced there.
void install_stand_in_at(const std::filesystem::path& target);

// The log format of the stand-in, parsed; an entry still being written is
// left out.
std::vector<Call> parse_calls(std::string_view log);

}  // namespace fakes
