#include "src/main/downloads/download_slots.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "src/main/downloads/update_commands.h"
#include "src/text/shown_text.h"
#include "tests/unit/downloads/outcome.h"
#include "tests/unit/downloads/temp_folder.h"
#ifdef _WIN32
#include <windows.h>

#include "platform/process.h"
#else
#include <sys/resource.h>

#include <csignal>
#endif

namespace {

using namespace ombel::downloads;

using Json = nlohmann::json;

class DownloadSlots : public TempFolderTest {
 protected:
  std::filesystem::path pulvik_folder() const { return private_root() / "ombel-pulvik"; }
  std::filesystem::path update_folder() const { return private_root() / "ombel-update"; }

  std::optional<PendingDownload> held(DownloadSlot& slot) {
    return *slot.with_lock([](std::optional<PendingDownload>& content) { return content; });
  }

  static void poison(DownloadSlot& slot) {
    EXPECT_THROW((void)slot.with_lock([](std::optional<PendingDownload>&) -> int {
      throw std::runtime_error("fault while holding the slot");
    }),
                 std::runtime_error);
  }

  PulvikSlot pulvik;
  UpdateSlot update;
};

TEST_F(DownloadSlots, BeginCreatesTheCleanedFileAndAnswersItsPath) {
  const auto answer = ombel_pulvik_begin(pulvik, "../../My Setup (1).EXE", 1000);
  const auto path = pulvik_folder() / "MySetup1.EXE";
  ASSERT_EQ(outcome(answer), ok(path.string()));
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  const auto download = held(pulvik);
  ASSERT_TRUE(download);
  EXPECT_EQ(download->path, path);
  EXPECT_EQ(download->total, 1000u);
  EXPECT_EQ(download->received, 0u);
}

TEST_F(DownloadSlots, BeginWithoutTotalRecordsZero) {
  ASSERT_TRUE(ombel_update_begin(update, "a.deb", std::nullopt));
  EXPECT_EQ(held(update)->total, 0u);
  ASSERT_TRUE(ombel_update_begin(update, "a.deb", 0));
  EXPECT_EQ(held(update)->total, 0u);
  EXPECT_TRUE(std::filesystem::is_regular_file(update_folder() / "a.deb"));
}

TEST_F(DownloadSlots, BeginWithABadNameCreatesNothingAndKeepsTheSlot) {
  ASSERT_TRUE(ombel_pulvik_begin(pulvik, "keep.exe", 5));
  for (const auto* name : {"downloads/", "...", "app.tar.gz", ".exe"}) {
    const auto answer = ombel_pulvik_begin(pulvik, name, std::nullopt);
    EXPECT_FALSE(answer) << name;
    EXPECT_EQ(held(pulvik)->path, pulvik_folder() / "keep.exe");
  }
  EXPECT_EQ(outcome(ombel_update_begin(update, "...", std::nullopt)),
            failure("bad installer name"));
  EXPECT_EQ(outcome(ombel_update_begin(update, "app.tar.gz", std::nullopt)),
            failure("unsupported installer kind"));
  EXPECT_FALSE(std::filesystem::exists(update_folder()));
  EXPECT_FALSE(held(update));
}

TEST_F(DownloadSlots, SecondBeginReplacesTheDownloadAndKeepsOrCutsTheFile) {
  ASSERT_TRUE(ombel_pulvik_begin(pulvik, "first.exe", std::nullopt));
  ASSERT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUJD")), ok(3));
  ASSERT_TRUE(ombel_pulvik_begin(pulvik, "second.exe", std::nullopt));
  EXPECT_EQ(read_file(pulvik_folder() / "first.exe"), "ABC");
  EXPECT_EQ(held(pulvik)->path, pulvik_folder() / "second.exe");
  EXPECT_EQ(held(pulvik)->received, 0u);

  ASSERT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUJD")), ok(3));
  ASSERT_TRUE(ombel_pulvik_begin(pulvik, "second.exe", 7));
  EXPECT_EQ(std::filesystem::file_size(pulvik_folder() / "second.exe"), 0u);
  EXPECT_EQ(held(pulvik)->received, 0u);
  EXPECT_EQ(held(pulvik)->total, 7u);
}

TEST_F(DownloadSlots, BeginRefusesAFileWhereTheFolderShouldBe) {
  std::filesystem::create_directories(private_root());
  std::filesystem::permissions(private_root(), std::filesystem::perms::owner_all);
  write_file(pulvik_folder(), "a file where the folder should be");
  // POSIX cannot tell a file from a link when it opens a folder without following links;
  // Windows can.
#ifdef _WIN32
  const std::string why = "not a folder";
#else
  const std::string why = "a link or not a folder";
#endif
  EXPECT_EQ(outcome(ombel_pulvik_begin(pulvik, "a.exe", std::nullopt)),
            failure("refused folder \"" + text::path_text(pulvik_folder()) + "\": " + why));
  EXPECT_FALSE(held(pulvik));
}

// The system's own texts for a folder opened as a file and for a missing file.
#ifdef _WIN32
const std::string kIsAFolderText = platform::system_error_text(ERROR_ACCESS_DENIED);
const std::string kMissingText = platform::system_error_text(ERROR_FILE_NOT_FOUND);
#else
const std::string kIsAFolderText = "Is a directory (os error 21)";
const std::string kMissingText = "No such file or directory (os error 2)";
#endif

TEST_F(DownloadSlots, BeginAnswersTheSystemTextWhenTheFileCannotBeMade) {
  std::filesystem::create_directories(pulvik_folder() / "a.exe");
  EXPECT_EQ(outcome(ombel_pulvik_begin(pulvik, "a.exe", std::nullopt)), failure(kIsAFolderText));
  EXPECT_FALSE(held(pulvik));
}

TEST_F(DownloadSlots, ChunksAppendAndCountDecodedBytes) {
  ASSERT_TRUE(ombel_pulvik_begin(pulvik, "a.exe", std::nullopt));
  EXPECT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUJD")), ok(3));
  EXPECT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUJD\r\nQUJD")), ok(9));
  EXPECT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUI=")), ok(11));
  EXPECT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUI=QUJD")), ok(13));
  EXPECT_EQ(outcome(ombel_pulvik_chunk(pulvik, "Q")), ok(13));
  EXPECT_EQ(outcome(ombel_pulvik_chunk(pulvik, "")), ok(13));
  EXPECT_EQ(read_file(pulvik_folder() / "a.exe"), "ABCABCABCABAB");
}

TEST_F(DownloadSlots, UndecodableChunkTouchesNothing) {
  EXPECT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUJD-_")), failure("bad base64"));
  ASSERT_TRUE(ombel_pulvik_begin(pulvik, "a.exe", std::nullopt));
  ASSERT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUJD")), ok(3));
  EXPECT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUJDQUJD-_")), failure("bad base64"));
  EXPECT_EQ(read_file(pulvik_folder() / "a.exe"), "ABC");
  EXPECT_EQ(held(pulvik)->received, 3u);
}

TEST_F(DownloadSlots, ChunkWithoutADownload) {
  EXPECT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUJD")), failure("no download in progress"));
  EXPECT_FALSE(std::filesystem::exists(pulvik_folder()));
}

TEST_F(DownloadSlots, ChunkAfterTheFileWasDeletedDoesNotRecreateIt) {
  ASSERT_TRUE(ombel_pulvik_begin(pulvik, "a.exe", std::nullopt));
  ASSERT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUJD")), ok(3));
  std::filesystem::remove(pulvik_folder() / "a.exe");
  EXPECT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUJD")), failure(kMissingText));
  EXPECT_FALSE(std::filesystem::exists(pulvik_folder() / "a.exe"));
  EXPECT_EQ(held(pulvik)->received, 3u);
}

#ifndef _WIN32
// A file-size limit is a POSIX resource limit; Windows has none to set.
TEST_F(DownloadSlots, FailedWriteKeepsReceived) {
  ASSERT_TRUE(ombel_pulvik_begin(pulvik, "a.exe", std::nullopt));
  // A file-size limit of two bytes: the write stops part-way with the system's text.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 2;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto answer = outcome(ombel_pulvik_chunk(pulvik, "QUJD"));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(answer, failure("File too large (os error 27)"));
  EXPECT_EQ(held(pulvik)->received, 0u);
}
#endif

TEST_F(DownloadSlots, CancelDeletesTheFileAndEmptiesTheSlot) {
  EXPECT_EQ(outcome(ombel_pulvik_cancel(pulvik)), ok(nullptr));
  ASSERT_TRUE(ombel_pulvik_begin(pulvik, "a.exe", std::nullopt));
  ASSERT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUJD")), ok(3));
  EXPECT_EQ(outcome(ombel_pulvik_cancel(pulvik)), ok(nullptr));
  EXPECT_FALSE(std::filesystem::exists(pulvik_folder() / "a.exe"));
  EXPECT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUJD")), failure("no download in progress"));
}

TEST_F(DownloadSlots, CancelWhoseDeletionFailsStillEmptiesTheSlot) {
  ASSERT_TRUE(ombel_pulvik_begin(pulvik, "a.exe", std::nullopt));
  // A non-empty folder in the file's place cannot be removed.
  std::filesystem::remove(pulvik_folder() / "a.exe");
  std::filesystem::create_directories(pulvik_folder() / "a.exe" / "inside");
  EXPECT_EQ(outcome(ombel_pulvik_cancel(pulvik)), ok(nullptr));
  EXPECT_TRUE(std::filesystem::exists(pulvik_folder() / "a.exe"));
  EXPECT_FALSE(held(pulvik));
}

TEST_F(DownloadSlots, PoisonedSlotRefusesEveryCommandAndKeepsItsContent) {
  ASSERT_TRUE(ombel_pulvik_begin(pulvik, "a.exe", 3));
  ASSERT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUJD")), ok(3));
  poison(pulvik);
  const auto poisoned = failure("state poisoned");
  EXPECT_EQ(outcome(ombel_pulvik_chunk(pulvik, "QUJD")), poisoned);
  EXPECT_EQ(outcome(ombel_pulvik_cancel(pulvik)), poisoned);
  EXPECT_EQ(read_file(pulvik_folder() / "a.exe"), "ABC");
  // Begin still creates (or cuts) its file when the slot refuses it.
  EXPECT_EQ(outcome(ombel_pulvik_begin(pulvik, "b.exe", std::nullopt)), poisoned);
  EXPECT_TRUE(std::filesystem::is_regular_file(pulvik_folder() / "b.exe"));
  EXPECT_EQ(outcome(ombel_pulvik_begin(pulvik, "a.exe", std::nullopt)), poisoned);
  EXPECT_EQ(std::filesystem::file_size(pulvik_folder() / "a.exe"), 0u);
  // A bad chunk is judged before the lock.
  EXPECT_EQ(outcome(ombel_pulvik_chunk(pulvik, "-")), failure("bad base64"));
  // The other slot is not affected.
  EXPECT_TRUE(ombel_update_begin(update, "a.exe", std::nullopt));
}

class UpdateChunks : public DownloadSlots {
 protected:
  EmitEvent recorder(bool deliverable = true) {
    return [this, deliverable](std::string_view event,
                               std::string_view json) -> std::expected<void, std::string> {
      events.emplace_back(std::string(event), std::string(json));
      if (!deliverable) return std::unexpected(std::string("event loop gone"));
      return {};
    };
  }
  std::vector<std::pair<std::string, std::string>> events;
};

TEST_F(UpdateChunks, EachAcceptedChunkEmitsOneProgressEvent) {
  ASSERT_TRUE(ombel_update_begin(update, "a.deb", 200));
  EXPECT_EQ(outcome(ombel_update_chunk(recorder(), update, "QUJD")), ok(3));
  EXPECT_EQ(outcome(ombel_update_chunk(recorder(), update, "")), ok(3));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "ombel://update-progress");
  EXPECT_EQ(events[0].second, R"({"received":3,"total":200,"percent":2})");
  EXPECT_EQ(events[1].second, R"({"received":3,"total":200,"percent":2})");
  EXPECT_EQ(read_file(update_folder() / "a.deb"), "ABC");
}

TEST_F(UpdateChunks, WithoutTotalThePercentIsMinusOne) {
  ASSERT_TRUE(ombel_update_begin(update, "a.deb", std::nullopt));
  EXPECT_EQ(outcome(ombel_update_chunk(recorder(), update, "QUJDQUJD")), ok(6));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second, R"({"received":6,"total":0,"percent":-1})");
}

TEST_F(UpdateChunks, AFailedEmissionDoesNotChangeTheAnswer) {
  ASSERT_TRUE(ombel_update_begin(update, "a.deb", std::nullopt));
  EXPECT_EQ(outcome(ombel_update_chunk(recorder(false), update, "QUJD")), ok(3));
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(read_file(update_folder() / "a.deb"), "ABC");
}

TEST_F(UpdateChunks, FailedChunksEmitNothing) {
  EXPECT_EQ(outcome(ombel_update_chunk(recorder(), update, "QUJD")),
            failure("no download in progress"));
  ASSERT_TRUE(ombel_update_begin(update, "a.deb", std::nullopt));
  EXPECT_FALSE(ombel_update_chunk(recorder(), update, "QUJD-_"));
  std::filesystem::remove(update_folder() / "a.deb");
  EXPECT_FALSE(ombel_update_chunk(recorder(), update, "QUJD"));
  poison(update);
  EXPECT_EQ(outcome(ombel_update_chunk(recorder(), update, "QUJD")), failure("state poisoned"));
  EXPECT_TRUE(events.empty());
}

class Utf8Lossy : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(Utf8Lossy, ReplacesEachMaximalBadSequence) {
  EXPECT_EQ(text::utf8_lossy(GetParam().first), GetParam().second);
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Lossy,
    ::testing::Values(std::pair{std::string("plain"), std::string("plain")},
                      std::pair{std::string("caf\xC3\xA9 \xF0\x9F\x98\x80"),
                                std::string("caf\xC3\xA9 \xF0\x9F\x98\x80")},
                      std::pair{std::string("caf\xE9"), "caf" + kFffd},
                      std::pair{std::string("a\xC3"), "a" + kFffd},
                      std::pair{std::string("\x80\x80"), kFffd + kFffd},
                      std::pair{std::string("\xF0\x9F\x98!"), kFffd + "!"},  // truncated: one mark
                      std::pair{std::string("\xE0\x80\x80"), kFffd + kFffd + kFffd},  // overlong
                      std::pair{std::string("\xED\xA0\x80"), kFffd + kFffd + kFffd},  // surrogate
                      std::pair{std::string("\xF4\x90\x80\x80"), kFffd + kFffd + kFffd + kFffd},
                      std::pair{std::string("\xC0\xAF"), kFffd + kFffd}));

#ifndef _WIN32
// POSIX names are bytes, which may not be UTF-8; Windows names are UTF-16 text.
TEST_F(DownloadSlots, BeginAnswersAPathThatIsNotUtf8WithReplacementMarks) {
  const auto odd = root() / "caf\xE9";
  std::filesystem::create_directories(odd);
  ::setenv("TMPDIR", odd.c_str(), 1);
  const auto answer = ombel_pulvik_begin(pulvik, "a.exe", std::nullopt);
  const std::string own = "ombel-" + std::to_string(::geteuid());
  EXPECT_EQ(outcome(answer),
            ok((root() / "caf").string() + kFffd + "/" + own + "/ombel-pulvik/a.exe"));
  EXPECT_TRUE(std::filesystem::exists(odd / own / "ombel-pulvik" / "a.exe"));
}
#endif

}  // namespace
