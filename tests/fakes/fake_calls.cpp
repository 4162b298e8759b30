// The stand-in's log and answer files, alike on every system.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/fakes/fake_programs.h"
#include "tests/fakes/fake_programs_internal.h"

namespace fakes {

namespace {

// Reads one "<word> <number>\n" or "<number>\n" line at pos.
std::optional<long> read_number_line(std::string_view log, size_t& pos, std::string_view word) {
  if (!word.empty()) {
    if (log.substr(pos, word.size() + 1) != std::string(word) + " ") return std::nullopt;
    pos += word.size() + 1;
  }
  size_t eol = log.find('\n', pos);
  if (eol == std::string_view::npos) return std::nullopt;
  long value = 0;
  auto [end, ec] = std::from_chars(log.data() + pos, log.data() + eol, value);
  if (ec != std::errc() || end != log.data() + eol || value < 0) return std::nullopt;
  pos = eol + 1;
  return value;
}

std::optional<std::string> read_bytes_line(std::string_view log, size_t& pos, size_t length) {
  if (pos + length + 1 > log.size() || log[pos + length] != '\n') return std::nullopt;
  std::string bytes(log.substr(pos, length));
  pos += length + 1;
  return bytes;
}

std::optional<Call> read_call(std::string_view log, size_t& pos) {
  Call call;
  if (log.substr(pos, 5) != "call ") return std::nullopt;
  size_t eol = log.find('\n', pos);
  if (eol == std::string_view::npos) return std::nullopt;
  call.name = std::string(log.substr(pos + 5, eol - pos - 5));
  pos = eol + 1;
  auto pid = read_number_line(log, pos, "pid");
  auto count = pid ? read_number_line(log, pos, "args") : std::nullopt;
  if (!count) return std::nullopt;
  call.pid = static_cast<int>(*pid);
  for (long i = 0; i < *count; ++i) {
    auto length = read_number_line(log, pos, "");
    auto arg = length ? read_bytes_line(log, pos, static_cast<size_t>(*length)) : std::nullopt;
    if (!arg) return std::nullopt;
    call.args.push_back(std::move(*arg));
  }
  auto stdin_length = read_number_line(log, pos, "stdin");
  auto input =
      stdin_length ? read_bytes_line(log, pos, static_cast<size_t>(*stdin_length)) : std::nullopt;
  if (!input || log.substr(pos, 4) != "end\n") return std::nullopt;
  pos += 4;
  call.stdin_data = std::move(*input);
  return call;
}

}  // namespace

void fail(const std::string& what) {
  std::fprintf(stderr, "fake_programs: %s\n", what.c_str());
  std::abort();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) fail("cannot write " + path.string());
}

std::vector<Call> parse_calls(std::string_view log) {
  std::vector<Call> calls;
  size_t pos = 0;
  while (pos < log.size()) {
    auto call = read_call(log, pos);
    if (!call) break;
    calls.push_back(std::move(*call));
  }
  return calls;
}

void FakePrograms::answer(std::string_view name, const Answer& answer) {
  auto file = [&](std::string_view suffix) {
    return dir_ / (std::string(name) + "." + std::string(suffix));
  };
  write_file(file("exit"), std::to_string(answer.exit_code) + "\n");
  write_file(file("stdout"), answer.out);
  write_file(file("stderr"), answer.err);
  std::error_code ec;
  if (answer.delay_seconds > 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f\n", answer.delay_seconds);
    write_file(file("delay"), text);
  } else {
    std::filesystem::remove(file("delay"), ec);
  }
  if (!answer.signal.empty())
    write_file(file("signal"), answer.signal + "\n");
  else
    std::filesystem::remove(file("signal"), ec);
}

std::vector<Call> FakePrograms::calls() const {
  std::ifstream f(dir_ / "calls.log", std::ios::binary);
  if (!f) return {};
  std::ostringstream text;
  text << f.rdbuf();
  return parse_calls(text.str());
}

std::vector<Call> FakePrograms::wait_for_calls(size_t count,
                                               std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto seen = calls();
    if (seen.size() >= count || std::chrono::steady_clock::now() >= deadline) return seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace fakes
