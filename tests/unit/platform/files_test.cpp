// The file service's own rules, the same on Linux and on Windows (under wine): exclusive
// creation, cut and append, bounded reads, a read-only file, identity and times by handle.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/process.h"
#include "platform/system.h"

#ifdef _WIN32
constexpr int kAccessDenied = 5;  // ERROR_ACCESS_DENIED
#else
constexpr int kAccessDenied = 13;  // EACCES
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FileAccess;
using platform::FileError;

// Uses only the standard library and platform calls, so the same tests run on both systems.
class PortableFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs and tests apart. What an earlier run with the
    // same id left behind is removed first.
    root_ = fs::temp_directory_path() /
            ("files-test-" + std::to_string(platform::current_process_id()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directory(root_);
  }
  void TearDown() override {
    std::error_code ec;
    // One test leaves "marker" read-only, and Windows does not delete read-only files, so its
    // permissions are restored first. Other tests have no such file; the error code takes that
    // failure without throwing.
    fs::permissions(root_ / "marker", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  fs::path root_;
};

TEST_F(PortableFilesTest, OwnFilesAreCreatedExclusivelyCutAndAppendedTo) {
  const fs::path path = root_ / "download";
  auto created = platform::create_or_cut_user_file(path);
  ASSERT_TRUE(created) << created.error().text;
  ASSERT_TRUE(created->write_all("abcdef"));
  // Closed before the file is opened again or read by path, so the written bytes are there to be
  // found.
  created->close();
  auto appended = platform::open_user_file(path, FileAccess::append);
  ASSERT_TRUE(appended) << appended.error().text;
  ASSERT_TRUE(appended->write_all("gh"));
  // The size is that of the whole file, 6 + 2 = 8, not of what this handle wrote.
  EXPECT_EQ(appended->size(), 8u);
  appended->close();
  EXPECT_EQ(read(path), "abcdefgh");
  // Write starts at the front and cuts nothing; create_or_cut empties.
  auto over = platform::open_user_file(path, FileAccess::write);
  ASSERT_TRUE(over);
  // Two bytes over "abcdefgh" leave the other six as they were: "XYcdefgh".
  ASSERT_TRUE(over->write_all("XY"));
  over->close();
  EXPECT_EQ(read(path), "XYcdefgh");
  ASSERT_TRUE(platform::create_or_cut_user_file(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  // The file is empty by now, but it exists, and that is enough for create_new to fail.
  auto again = platform::open_user_file(path, FileAccess::create_new);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, FileError::Kind::exists);
  EXPECT_EQ(platform::open_user_file(root_ / "none", FileAccess::read).error().kind,
            FileError::Kind::missing);
  // A missing parent folder is reported as refused when creating, while a missing file is reported
  // as missing when reading.
  EXPECT_EQ(platform::open_user_file(root_ / "no" / "file", FileAccess::create_new).error().kind,
            FileError::Kind::refused);
}

TEST_F(PortableFilesTest, AReadOnlyFileKeepsItsContentEvenForAnAdministrator) {
  const fs::path path = root_ / "marker";
  write(path, "17\n");
  // On Linux root may write to a file whatever its mode, so for root the refusal has to come from
  // the service, with the text the system would use.
  fs::permissions(path, fs::perms::owner_read);
  for (auto access : {FileAccess::append, FileAccess::write}) {
    auto file = platform::open_user_file(path, access);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text, platform::system_error_text(kAccessDenied));
  }
  // Cutting must be refused as well, or the content would be lost without a byte being written.
  EXPECT_FALSE(platform::create_or_cut_user_file(path));
  EXPECT_EQ(read(path), "17\n");
}

TEST_F(PortableFilesTest, ReadsStopPastTheLimit) {
  const fs::path path = root_ / "text";
  write(path, std::string(4096, '7'));
  // The limit itself is still allowed; one byte more is an error and not a shortened text.
  EXPECT_EQ(platform::open_user_file(path, FileAccess::read)->read_at_most(4096)->size(), 4096u);
  write(path, std::string(4097, '7'));
  EXPECT_EQ(platform::open_user_file(path, FileAccess::read)->read_at_most(4096).error(),
            "file too large");
}

TEST_F(PortableFilesTest, IdentityAndTimesAreThoseOfTheOpenFile) {
  const fs::path path = root_ / "lock";
  auto file = platform::open_user_file(path, FileAccess::create_new);
  ASSERT_TRUE(file);
  const auto id = file->id();
  ASSERT_TRUE(id) << id.error();
  auto entry = platform::entry_info(path);
  ASSERT_TRUE(entry);
  // The id taken from the open handle and the one looked up by path must agree, so a caller can
  // tell whether a path still names the file it holds.
  EXPECT_EQ(entry->id, *id);
  EXPECT_TRUE(file->has_name());
  // Milliseconds times a million are nanoseconds, the unit of modified_unix_ns. Ten seconds of
  // slack allow for clock and file time differing a little.
  const auto now_ns = platform::unix_time_ms() * 1'000'000;
  EXPECT_LT(std::abs(entry->modified_unix_ns - now_ns), std::int64_t{10'000'000'000});

  // Dated back, then touched: the time is now again.
  fs::last_write_time(path, fs::last_write_time(path) - 1h);
  const auto old = platform::entry_info(path)->modified_unix_ns;
  // The file was dated back by 3600 seconds. Asking for only 3000 leaves room for the slack above,
  // and the same margin serves after the touch.
  EXPECT_LT(old, now_ns - std::int64_t{3000} * 1'000'000'000);
  ASSERT_TRUE(file->touch());
  EXPECT_GT(platform::entry_info(path)->modified_unix_ns, old + std::int64_t{3000} * 1'000'000'000);

  auto other = platform::open_user_file(root_ / "other", FileAccess::create_new);
  ASSERT_TRUE(other);
  // Compared while both files exist, since a system may give a removed file's id to a new one.
  EXPECT_NE(other->id(), id);
  file->close();
  ASSERT_TRUE(platform::remove_entry(path));
  EXPECT_FALSE(platform::entry_info(path));
  // A second removal reports failure, unlike deleting a missing credential in the credential
  // store.
  EXPECT_FALSE(platform::remove_entry(path));
  // A folder is no entry to remove.
  fs::create_directory(root_ / "folder");
  EXPECT_FALSE(platform::remove_entry(root_ / "folder"));
  EXPECT_TRUE(fs::is_directory(root_ / "folder"));
}

TEST_F(PortableFilesTest, FolderLockIsExclusiveAndEndsAtItsDeadline) {
  // A deadline of now still allows one attempt, which is enough for a free lock.
  auto held = platform::lock_folder(root_, std::chrono::steady_clock::now());
  ASSERT_TRUE(held);
  const auto start = std::chrono::steady_clock::now();
  // The second request comes from the same process and must be refused too, so the lock also keeps
  // apart two users within one program.
  EXPECT_FALSE(platform::lock_folder(root_, start + 300ms));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 1300ms);
  // Files are still made and checked in the guarded folder.
  EXPECT_TRUE(platform::check_user_folder(root_, false));
  EXPECT_TRUE(platform::create_or_cut_user_file(root_ / "inside"));
  // Gives the lock back; the next request then succeeds at once.
  held.reset();
  EXPECT_TRUE(platform::lock_folder(root_, std::chrono::steady_clock::now()));
}

TEST_F(PortableFilesTest, FoldersAreMadeWithTheirParents) {
  const fs::path made = root_ / "a" / "b";
  ASSERT_TRUE(platform::check_user_folder(made, true));
  EXPECT_TRUE(fs::is_directory(made));
  write(root_ / "file", "x");
  // A file in the way is neither replaced nor accepted, even when the call may create folders.
  auto refused = platform::check_user_folder(root_ / "file", true);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not a folder"), std::string::npos) << refused.error();
  // Here the file stands where a parent folder would be needed, so nothing can be made below it.
  EXPECT_FALSE(platform::check_user_folder(root_ / "file" / "sub", true));
}

}  // namespace
