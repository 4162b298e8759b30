#include "src/pulvik/pulvik_install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/main/downloads/download_slots.h"
#include "tests/support/later_threads.h"
#include "tests/unit/downloads/outcome.h"
#include "tests/unit/downloads/stand_ins.h"
#include "tests/unit/downloads/temp_folder.h"
#include "tests/unit/pulvik/pooled.h"

namespace {

using namespace ombel::downloads;
using namespace pulvik;

using Args = std::vector<std::string>;

class PulvikInstall : public StandInsTest {
 protected:
  // The runtime's threads end before the test program may exit.
  void TearDown() override {
    runtime.shutdown();
    EXPECT_TRUE(threads_of_the_test.ended_within(std::chrono::seconds(10)));
    StandInsTest::TearDown();
  }

  std::filesystem::path download(std::string_view name, std::optional<std::uint64_t> total,
                                 std::string_view base64) {
    EXPECT_TRUE(ombel_pulvik_begin(slot, name, total));
    if (!base64.empty()) {
      EXPECT_TRUE(ombel_pulvik_chunk(slot, base64));
    }
    return private_root() / "ombel-pulvik" / name;
  }

  bool slot_empty() {
    return !*slot.with_lock([](std::optional<PendingDownload>& content) { return content; });
  }

  std::string install(std::optional<std::string> kind = std::nullopt) {
    return pooled_outcome([&](framework::ReplySink answer) {
      ombel_pulvik_install(slot, kind, blocking_pool(runtime), std::move(answer));
    });
  }

  LaterThreads threads_of_the_test;
  framework::Runtime runtime{{.workers = 2}};
  PulvikSlot slot;
};

TEST_F(PulvikInstall, IncompleteDownloadsAreDeleted) {
  programs->add("cmd");
  EXPECT_EQ(install(), failure("no download in progress"));

  const auto empty = download("a.exe", std::nullopt, "");
  EXPECT_EQ(install(), failure("incomplete download"));
  EXPECT_FALSE(std::filesystem::exists(empty));
  EXPECT_TRUE(slot_empty());

  // 999 of 1000 announced bytes: no separate size-mismatch answer here.
  const auto short_file = download("a.exe", 1000, std::string(1332, 'A'));
  ASSERT_EQ(std::filesystem::file_size(short_file), 999u);
  EXPECT_EQ(install(), failure("incomplete download"));
  EXPECT_FALSE(std::filesystem::exists(short_file));

  const auto grown = download("a.exe", std::nullopt, "QUJD");
  std::ofstream(grown, std::ios::app) << "x";
  EXPECT_EQ(install(), failure("incomplete download"));
  EXPECT_FALSE(std::filesystem::exists(grown));

  const auto gone = download("a.exe", std::nullopt, "QUJD");
  std::filesystem::remove(gone);
  EXPECT_EQ(install(), failure("incomplete download"));

  EXPECT_TRUE(programs->calls("cmd").empty());
}

TEST_F(PulvikInstall, PoisonedSlotIsLeftAsItWas) {
  const auto path = download("a.exe", std::nullopt, "QUJD");
  EXPECT_THROW((void)slot.with_lock([](std::optional<PendingDownload>&) -> int {
    throw std::runtime_error("fault while holding the slot");
  }),
               std::runtime_error);
  EXPECT_EQ(install(), failure("state poisoned"));
  EXPECT_EQ(read_file(path), "ABC");
}

TEST_F(PulvikInstall, RunsTheInstallerThroughStartWaitAndDeletesIt) {
  programs->add("cmd");
  const auto exe = download("Setup.Exe", std::nullopt, "QUJD");
  EXPECT_EQ(install(), ok({{"exit", 0}}));
  EXPECT_FALSE(std::filesystem::exists(exe));
  EXPECT_TRUE(slot_empty());
  EXPECT_EQ(install(), failure("no download in progress"));

  const auto msi = download("Tool.MSI", 3, "QUJD");
  EXPECT_EQ(install("msi"), ok({{"exit", 0}}));
  EXPECT_FALSE(std::filesystem::exists(msi));

  // The kind changes nothing: any text, null and absent run the same line.
  const auto again = download("Setup.Exe", std::nullopt, "QUJD");
  EXPECT_EQ(install("anything"), ok({{"exit", 0}}));

  EXPECT_EQ(programs->calls("cmd"),
            (std::vector<Args>{{"/C", "start", "", "/wait", exe.string(), "/S"},
                               {"/C", "start", "", "/wait", "msiexec", "/i", msi.string(), "/qn"},
                               {"/C", "start", "", "/wait", again.string(), "/S"}}));
}

TEST_F(PulvikInstall, ExitCodesAreAnsweredAndTheFileDeletedAllTheSame) {
  for (const int code : {2, 255}) {
    programs->add("cmd", {.exit_code = code});
    const auto path = download("a.exe", std::nullopt, "QUJD");
    EXPECT_EQ(install(), ok({{"exit", code}}));
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST_F(PulvikInstall, InstallerEndedBySignalAnswersMinusOne) {
#ifdef _WIN32
  GTEST_SKIP() << "a program ended by a signal is POSIX only";
#endif
  programs->add("cmd", {.signal = "KILL"});
  const auto path = download("a.exe", std::nullopt, "QUJD");
  EXPECT_EQ(install(), ok({{"exit", -1}}));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(PulvikInstall, MissingCmdKeepsTheFileButEmptiesTheSlot) {
  programs->hide_system_programs();
  const auto path = download("a.exe", std::nullopt, "QUJD");
  EXPECT_EQ(install(), failure("program not found"));
  EXPECT_EQ(read_file(path), "ABC");
  EXPECT_TRUE(slot_empty());
  EXPECT_EQ(outcome(ombel_pulvik_cancel(slot)), ok(nullptr));
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(PulvikInstall, WorkThatNeverRanAnswersTheRuntimesText) {
  programs->add("cmd");
  const auto path = download("a.exe", std::nullopt, "QUJD");
  runtime.shutdown();
  EXPECT_EQ(install(), failure("task was cancelled"));
  EXPECT_TRUE(slot_empty());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(programs->calls("cmd").empty());
}

TEST_F(PulvikInstall, TwoInstallsCanRunAtOnce) {
  programs->add("cmd", {.delay_seconds = 3});
  const auto one = download("one.exe", std::nullopt, "QUJD");
  auto first = std::async(std::launch::async, [&] { return install(); });
  // The second download can begin once the first install has taken its own out.
  while (!slot_empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto two = download("two.exe", std::nullopt, "QUJD");
  auto second = std::async(std::launch::async, [&] { return install(); });
  // Both installers have started while the first has not yet answered.
  EXPECT_EQ(programs->wait_for_calls("cmd", 2).size(), 2u);
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(first.get(), ok({{"exit", 0}}));
  EXPECT_EQ(second.get(), ok({{"exit", 0}}));
  EXPECT_FALSE(std::filesystem::exists(one));
  EXPECT_FALSE(std::filesystem::exists(two));
}

// The page may begin the same name again while the installer runs; the installer's file goes
// once it has run, but the new download in its place must stay.
TEST_F(PulvikInstall, NewDownloadOfTheSameNameOutlivesTheInstaller) {
  programs->add("cmd", {.delay_seconds = 2});
  const auto path = download("a.exe", std::nullopt, "QUJD");
  auto installing = std::async(std::launch::async, [&] { return install(); });
  ASSERT_EQ(programs->wait_for_calls("cmd", 1).size(), 1u);
  EXPECT_EQ(download("a.exe", std::nullopt, "WFla"), path);
  EXPECT_EQ(installing.get(), ok({{"exit", 0}}));
  EXPECT_EQ(read_file(path), "XYZ");
  EXPECT_EQ(outcome(ombel_pulvik_chunk(slot, "MTIz")), ok(6));
  EXPECT_EQ(install(), ok({{"exit", 0}}));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The same name begun again and installed while the first installer runs: the file is the
// second installer's until it has run too.
TEST_F(PulvikInstall, SameFileTakenTwiceStaysUntilBothInstallersEnd) {
  programs->add("cmd", {.delay_seconds = 2});
  const auto path = download("a.exe", std::nullopt, "QUJD");
  auto first = std::async(std::launch::async, [&] { return install(); });
  ASSERT_EQ(programs->wait_for_calls("cmd", 1).size(), 1u);
  programs->add("cmd", {.delay_seconds = 4});
  download("a.exe", std::nullopt, "WFla");
  auto second = std::async(std::launch::async, [&] { return install(); });
  ASSERT_EQ(programs->wait_for_calls("cmd", 2).size(), 2u);
  EXPECT_EQ(first.get(), ok({{"exit", 0}}));
  EXPECT_EQ(read_file(path), "XYZ");
  EXPECT_EQ(second.get(), ok({{"exit", 0}}));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(*slot.with_lock([&](auto&) { return slot.running_installs.empty(); }));
}

// The app may drop its states while an installer still runs; the worker needs the slot after.
TEST_F(PulvikInstall, RunningInstallKeepsItsSlotAlive) {
  programs->add("cmd", {.delay_seconds = 1});
  auto owned = std::make_shared<PulvikSlot>();
  ASSERT_TRUE(ombel_pulvik_begin(*owned, "a.exe", std::nullopt));
  ASSERT_TRUE(ombel_pulvik_chunk(*owned, "QUJD"));
  const auto path = private_root() / "ombel-pulvik" / "a.exe";
  const std::weak_ptr<PulvikSlot> held = owned;
  auto installing = std::async(std::launch::async, [&, raw = owned.get()] {
    return pooled_outcome([&](framework::ReplySink answer) {
      ombel_pulvik_install(*raw, std::nullopt, blocking_pool(runtime), std::move(answer));
    });
  });
  ASSERT_EQ(programs->wait_for_calls("cmd", 1).size(), 1u);
  owned.reset();
  EXPECT_FALSE(held.expired());
  EXPECT_EQ(installing.get(), ok({{"exit", 0}}));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(InstallResult, TopBitCodesAreNegative) {
  EXPECT_EQ(install_result(2).dump(), R"({"exit":2})");
  EXPECT_EQ(install_result(static_cast<std::int32_t>(0xC0000005u)).dump(),
            R"({"exit":-1073741819})");
}

}  // namespace
