#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/testing/fake_app.h"
#include "src/main/downloads/update_commands.h"
#include "tests/unit/downloads/outcome.h"
#include "tests/unit/downloads/stand_ins.h"
#include "tests/unit/downloads/temp_folder.h"

namespace {

using namespace ombel::downloads;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Records what the exit thread asks of the app, in order, with the time of the first call. The
// seams share the record, so a thread that outlives its test touches nothing freed.
class ExitRecorder {
 public:
  explicit ExitRecorder(bool deliverable) : record_(std::make_shared<Record>()) {
    record_->deliverable = deliverable;
  }

  AppExit seams() const {
    return {
        .request_exit =
            [record = record_](int code) {
              record->add("request_exit " + std::to_string(code));
              return record->deliverable;
            },
        .cleanup = [record = record_] { record->add("cleanup"); },
        .exit_process =
            [record = record_](int code) { record->add("exit_process " + std::to_string(code)); },
    };
  }

  // Waits (at most ten seconds) until `count` calls have come.
  std::vector<std::string> wait_for(std::size_t count) const {
    std::unique_lock lock(record_->mutex);
    record_->changed.wait_for(lock, std::chrono::seconds(10),
                              [&] { return record_->calls.size() >= count; });
    return record_->calls;
  }

  Clock::time_point first_call_at() const {
    std::lock_guard lock(record_->mutex);
    return record_->first_at;
  }

 private:
  struct Record {
    void add(std::string call) {
      std::lock_guard lock(mutex);
      if (calls.empty()) first_at = Clock::now();
      calls.push_back(std::move(call));
      changed.notify_all();
    }
    bool deliverable = true;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    Clock::time_point first_at;
  };
  std::shared_ptr<Record> record_;
};

TEST(ExitAfterUpdateStart, DeliveredRequestNeedsNoFallback) {
  ExitRecorder app(true);
  const auto start = Clock::now();
  exit_after_update_start(app.seams());
  EXPECT_GE(app.first_call_at() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(app.wait_for(1), (std::vector<std::string>{"request_exit 0"}));
}

TEST(ExitAfterUpdateStart, UndeliveredRequestCleansUpAndEndsTheProcess) {
  ExitRecorder app(false);
  exit_after_update_start(app.seams());
  EXPECT_EQ(app.wait_for(3),
            (std::vector<std::string>{"request_exit 0", "cleanup", "exit_process 0"}));
}

TEST(AppExitOf, AsksTheEventLoopToEnd) {
  auto app = framework::testing::FakeApp::create();
  exit_after_update_start(app_exit_of(app));
  EXPECT_EQ(app->exit_requests(), std::vector<int>{0});
  EXPECT_EQ(app->cleanups(), 0);
}

TEST(AppExitOfDeathTest, EndsTheProcessWithCodeZeroWhenTheLoopIsGone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto app = framework::testing::FakeApp::create();
        app->set_loop_running(false);
        exit_after_update_start(app_exit_of(app));
        std::abort();  // not reached: the fallback ends the process
      },
      ::testing::ExitedWithCode(0), "");
}

struct StartCase {
  std::string name;
  std::string program;  // "$PATH" stands for the installer's own path
  std::vector<std::string> args;
  bool no_console_window;
};

// Shows the case rather than its bytes in the test's name.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class UpdateInstallerStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(UpdateInstallerStart, ChoosesTheProgramByTheFileName) {
  const std::filesystem::path path = "/tmp/ombel-update/" + GetParam().name;
  const auto request = update_installer_start(path);
  auto with_path = [&](std::string text) { return text == "$PATH" ? path.string() : text; };
  EXPECT_EQ(request.program, with_path(GetParam().program));
  std::vector<std::string> args;
  for (const auto& arg : GetParam().args) args.push_back(with_path(arg));
  EXPECT_EQ(request.args, args);
  EXPECT_EQ(request.no_console_window, GetParam().no_console_window);
  EXPECT_EQ(request.stdin_mode, platform::Stdio::inherit);
  EXPECT_EQ(request.stdout_mode, platform::Stdio::null);
  EXPECT_EQ(request.stderr_mode, platform::Stdio::null);
}

const std::vector<std::string> kStartArgs = {"/C", "start", "", "$PATH", "/S", "/UPDATE", "/R"};

INSTANTIATE_TEST_SUITE_P(Cases, UpdateInstallerStart,
                         ::testing::Values(StartCase{"Setup.EXE", "cmd", kStartArgs, true},
                                           StartCase{"pkg.msi", "cmd", kStartArgs, true},
                                           StartCase{"app.AppImage", "$PATH", {}, false},
                                           StartCase{"pkg.deb", "xdg-open", {"$PATH"}, false},
                                           StartCase{"X.DEB", "xdg-open", {"$PATH"}, false}));

class UpdateInstall : public StandInsTest {
 protected:
  std::filesystem::path download(std::string_view name, std::optional<std::uint64_t> total,
                                 std::string_view base64) {
    const auto begun = ombel_update_begin(slot, name, total);
    EXPECT_TRUE(begun);
    if (!base64.empty()) {
      EXPECT_TRUE(ombel_update_chunk(
          [](auto, auto) -> std::expected<void, std::string> { return {}; }, slot, base64));
    }
    return private_root() / "ombel-update" / name;
  }

  void expect_slot_kept(const std::filesystem::path& path, std::uint64_t received) {
    const auto held =
        *slot.with_lock([](std::optional<PendingDownload>& content) { return content; });
    ASSERT_TRUE(held);
    EXPECT_EQ(held->path, path);
    EXPECT_EQ(held->received, received);
  }

  UpdateSlot slot;
};

TEST_F(UpdateInstall, RefusesWhatIsNotACompleteDownload) {
  ExitRecorder app(true);
  EXPECT_EQ(outcome(ombel_update_install(app.seams(), slot)), failure("no download in progress"));

  const auto empty = download("a.deb", std::nullopt, "");
  EXPECT_EQ(outcome(ombel_update_install(app.seams(), slot)), failure("incomplete download"));
  EXPECT_TRUE(std::filesystem::exists(empty));

  const auto deleted = download("a.deb", std::nullopt, "QUJD");
  std::filesystem::remove(deleted);
  EXPECT_EQ(outcome(ombel_update_install(app.seams(), slot)), failure("incomplete download"));

  const auto touched = download("a.deb", std::nullopt, "QUJD");
  std::ofstream(touched, std::ios::app) << "more";
  EXPECT_EQ(outcome(ombel_update_install(app.seams(), slot)), failure("incomplete download"));

  // 800 of 1000 announced, then 1200 of 1000: the file holds what was received.
  const auto short_file = download("a.deb", 1000, std::string(1064, 'A') + "AAA");
  EXPECT_EQ(outcome(ombel_update_install(app.seams(), slot)), failure("size mismatch"));
  expect_slot_kept(short_file, 800);
  download("a.deb", 1000, std::string(1600, 'A'));
  EXPECT_EQ(outcome(ombel_update_install(app.seams(), slot)), failure("size mismatch"));
  EXPECT_EQ(std::filesystem::file_size(short_file), 1200u);
}

TEST_F(UpdateInstall, PoisonedSlot) {
  ExitRecorder app(true);
  download("a.deb", std::nullopt, "QUJD");
  EXPECT_THROW((void)slot.with_lock([](std::optional<PendingDownload>&) -> int {
    throw std::runtime_error("fault while holding the slot");
  }),
               std::runtime_error);
  EXPECT_EQ(outcome(ombel_update_install(app.seams(), slot)), failure("state poisoned"));
}

TEST_F(UpdateInstall, MissingOpenerAnswersTheStartFailureAndTheShellStays) {
  programs->hide_system_programs();
  ExitRecorder app(true);
  const auto path = download("pkg.deb", 3, "QUJD");
  EXPECT_EQ(outcome(ombel_update_install(app.seams(), slot)),
            failure("Failed to start installer: program not found"));
  expect_slot_kept(path, 3);
  EXPECT_EQ(read_file(path), "ABC");
  // No exit thread: nothing reaches the app even after the delay has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_TRUE(app.wait_for(0).empty());
}

#ifndef _WIN32
// An AppImage runs by its execute bit, which Windows does not have.
TEST_F(UpdateInstall, AppImageGetsTheOwnersExecuteBitAndRuns) {
  ExitRecorder app(true);
  // "#!/bin/sh\nexit 0\n": a stand-in that starts and ends at once.
  const auto path = download("app.AppImage", std::nullopt, "IyEvYmluL3NoCmV4aXQgMAo=");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(outcome(ombel_update_install(app.seams(), slot)), ok(path.string()));
  EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status(path).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  EXPECT_EQ(app.wait_for(1), (std::vector<std::string>{"request_exit 0"}));
}

TEST_F(UpdateInstall, AppImageThatCannotRunAnswersTheSystemText) {
  ExitRecorder app(true);
  // Executable now, but no program: the system says what it makes of it.
  download("app.AppImage", std::nullopt, "QUJD");
  EXPECT_EQ(outcome(ombel_update_install(app.seams(), slot)),
            failure("Failed to start installer: Exec format error (os error 8)"));
}
#endif

TEST_F(UpdateInstall, DebIsHandedToTheOpenerAndTheShellExitsAfterTheDelay) {
  programs->add("xdg-open");
  ExitRecorder app(true);
  const auto path = download("pkg.deb", 3, "QUJD");
  const auto start = Clock::now();
  EXPECT_EQ(outcome(ombel_update_install(app.seams(), slot)), ok(path.string()));
  EXPECT_EQ(programs->wait_for_calls("xdg-open", 1),
            (std::vector<std::vector<std::string>>{{path.string()}}));
  EXPECT_EQ(app.wait_for(1), (std::vector<std::string>{"request_exit 0"}));
  EXPECT_GE(app.first_call_at() - start, std::chrono::milliseconds(900));
  expect_slot_kept(path, 3);
  EXPECT_EQ(read_file(path), "ABC");
}

TEST_F(UpdateInstall, ExeAndMsiGoThroughStartAndEveryCallStartsAgain) {
  programs->add("cmd");
  ExitRecorder app(false);
  const auto exe = download("Setup.EXE", std::nullopt, "QUJD");
  EXPECT_EQ(outcome(ombel_update_install(app.seams(), slot)), ok(exe.string()));
  EXPECT_EQ(outcome(ombel_update_install(app.seams(), slot)), ok(exe.string()));
  const auto msi = download("pkg.msi", std::nullopt, "QUJD");
  EXPECT_EQ(outcome(ombel_update_install(app.seams(), slot)), ok(msi.string()));
  // Started without waiting, the three may log in any order.
  auto calls = programs->wait_for_calls("cmd", 3);
  std::sort(calls.begin(), calls.end());
  const std::vector<std::string> exe_line = {"/C", "start",   "",  exe.string(),
                                             "/S", "/UPDATE", "/R"};
  const std::vector<std::string> msi_line = {"/C", "start",   "",  msi.string(),
                                             "/S", "/UPDATE", "/R"};
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{exe_line, exe_line, msi_line}));
  // Three exit threads, each falling back to clean-up and exit.
  const auto exits = app.wait_for(9);
  EXPECT_EQ(std::count(exits.begin(), exits.end(), "exit_process 0"), 3);
}

}  // namespace
