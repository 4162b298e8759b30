// The file service on Linux against entries the program did not make: links, pipes, devices,
// folders and files of another account (made here with chown, so those cases need root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "platform/files.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::FileAccess;
using platform::FileError;

// Ownership is set by number, so no account with this id has to exist. The same number serves as
// the group.
constexpr uid_t kOtherUid = 4242;

// Gives each test an empty folder of its own, removed afterwards with whatever was planted in it.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "files-test-XXXXXX").string();
    // mkdtemp replaces the X characters inside the buffer, so pattern holds the real folder name
    // only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  // remove_all deletes links themselves and does not follow them, so their targets outside the
  // folder are not touched.
  void TearDown() override { fs::remove_all(root_); }

  // A file that cannot be opened reads as empty text, so comparisons with expected content fail on
  // it too.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Looks at the entry itself, not at a link's target. The mask keeps the set-id and sticky bits,
  // so a comparison also catches those.
  static fs::perms mode(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::mask;
  }
  // lchown changes the entry itself and would not follow a link.
  static void give_away(const fs::path& path) {
    ASSERT_EQ(::lchown(path.c_str(), kOtherUid, kOtherUid), 0) << path;
  }
  void need_root() const {
    if (::geteuid() != 0) GTEST_SKIP() << "entries of another account need root to make";
  }

  fs::path root_;
};

TEST_F(FilesTest, OnlyARegularFileOfTheUsersOwnIsOpened) {
  need_root();
  const fs::path target = root_ / "target";
  write(target, "keep");
  // make plants one kind of entry at the path it is given; the loop then tries to open that path
  // in each way.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    // The system's own text when it refuses first, else the service's refusal naming the entry.
    const char* system_text = nullptr;
  } cases[] = {
      {"link to a file", [&](const fs::path& p) { fs::create_symlink(target, p); }},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); },
       "Is a directory (os error 21)"},
      {"file of another account",
       [](const fs::path& p) {
         // Root may open this file whatever its mode, so the refusal has to come from the service
         // comparing owners, not from the system's permissions.
         write(p, "theirs");
         give_away(p);
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new name for each case, so no entry meets the one before it.
    const fs::path entry = root_ / ("entry" + std::to_string(n++));
    c.make(entry);
    for (auto access : {FileAccess::read, FileAccess::append, FileAccess::write}) {
      const auto start = std::chrono::steady_clock::now();
      auto file = platform::open_user_file(entry, access);
      // A plain open of a named pipe waits for somebody at the other end. The refusal has to come
      // without such a wait.
      EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.name;
      ASSERT_FALSE(file) << c.name;
      EXPECT_FALSE(file.error().text.empty()) << c.name;
    }
    auto cut = platform::create_or_cut_user_file(entry);
    ASSERT_FALSE(cut) << c.name;
    // For a folder the system itself refuses to open for writing, so its text is expected; for the
    // others the service refuses and its message must contain the path.
    if (c.system_text) {
      EXPECT_EQ(cut.error().text, c.system_text);
    } else {
      EXPECT_EQ(cut.error().kind, FileError::Kind::refused) << c.name << ": " << cut.error().text;
      EXPECT_NE(cut.error().text.find(entry.string()), std::string::npos) << cut.error().text;
    }
    // Neither opening nor cutting through the link may have changed the file behind it.
    EXPECT_EQ(read(target), "keep") << c.name;
  }
}

TEST_F(FilesTest, OwnFilesAreCreatedWithMode0600) {
  const fs::path path = root_ / "download";
  auto created = platform::create_or_cut_user_file(path);
  ASSERT_TRUE(created) << created.error().text;
  // The whole mode is compared, so a bit for group or others would fail the test.
  EXPECT_EQ(mode(path), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FilesTest, FoldersMustBeTheUsersOwnAndLoseGroupAndOtherWrite) {
  need_root();
  const fs::path own = root_ / "own";
  fs::create_directory(own);
  // Set after creation, because the umask would have taken bits away from the mode given at
  // creation.
  fs::permissions(own, fs::perms::all);
  ASSERT_TRUE(platform::check_user_folder(own, false));
  // 0777 becomes 0755: write is taken from group and others, while read and search stay.
  EXPECT_EQ(mode(own), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);

  const fs::path made = root_ / "a" / "b";
  // With true as second argument a missing folder is made, here together with its missing parent.
  // Both levels must come out as 0700, not just the last.
  ASSERT_TRUE(platform::check_user_folder(made, true));
  EXPECT_EQ(mode(made), fs::perms::owner_all);
  EXPECT_EQ(mode(root_ / "a"), fs::perms::owner_all);

  const fs::path theirs = root_ / "theirs";
  fs::create_directory(theirs);
  write(theirs / "file", "x");
  give_away(theirs / "file");
  give_away(theirs);
  // The folder already exists, so true must not lead to its being accepted or replaced.
  EXPECT_EQ(platform::check_user_folder(theirs, true).error(),
            "refused folder \"" + theirs.string() + "\": owned by another account");
  EXPECT_EQ(platform::open_user_file(theirs / "file", FileAccess::read).error().kind,
            FileError::Kind::refused);

  // The link points to a folder that passed the check above, so it is refused for being a link and
  // not for its target.
  const fs::path link = root_ / "link";
  fs::create_directory_symlink(own, link);
  EXPECT_EQ(platform::check_user_folder(link, true).error(),
            "refused folder \"" + link.string() + "\": a link or not a folder");
  // The parent folder counts too: a file is not created through a linked folder, and the next
  // check shows nothing appeared at the target.
  EXPECT_EQ(platform::open_user_file(link / "x", FileAccess::create_new).error().kind,
            FileError::Kind::refused);
  EXPECT_FALSE(fs::exists(own / "x"));
}

// Points TMPDIR at the test's own folder, so the private folder is made there and not in the real
// temporary folder.
class PrivateTempFolder : public FilesTest {
 protected:
  void SetUp() override {
    // Must come first, since TMPDIR is set to the root_ it creates.
    FilesTest::SetUp();
    const char* old = std::getenv("TMPDIR");
    // An unset variable is kept as empty text, which TearDown turns back into unset.
    old_ = old ? old : "";
    ::setenv("TMPDIR", root_.c_str(), 1);
  }
  void TearDown() override {
    if (old_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old_.c_str(), 1);
    }
    FilesTest::TearDown();
  }
  // The name the service tries first, made from the effective user id: "ombel-0" for root.
  fs::path own_name() const { return root_ / ("ombel-" + std::to_string(::geteuid())); }

  std::string old_;
};

TEST_F(PrivateTempFolder, IsMadeForTheUserAlone) {
  auto folder = platform::private_temp_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, own_name());
  EXPECT_EQ(mode(*folder), fs::perms::owner_all);
  // The subfolder has to land in the same private folder as the call above returned, and be just
  // as closed.
  auto sub = platform::private_temp_subfolder("ombel-update");
  ASSERT_TRUE(sub);
  EXPECT_EQ(*sub, own_name() / "ombel-update");
  EXPECT_EQ(mode(*sub), fs::perms::owner_all);
}

TEST_F(PrivateTempFolder, AnExistingOwnFolderIsClosedToOthers) {
  fs::create_directory(own_name());
  fs::permissions(own_name(), fs::perms::all);
  EXPECT_EQ(platform::private_temp_folder(), own_name());
  // 0777 becomes 0700. This is stricter than check_user_folder, which leaves read and search to
  // others.
  EXPECT_EQ(mode(own_name()), fs::perms::owner_all);
}

TEST_F(PrivateTempFolder, ANameHeldByAnotherAccountGivesAFreshFolder) {
  need_root();
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  struct Case {
    const char* name;
    // Puts something in the way at the name the service would use first.
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"folder of another account",
       [](const fs::path& held) {
         fs::create_directory(held);
         // The wanted subfolder is there as well, so finding it ready must not tempt the service
         // into using it.
         fs::create_directory(held / "ombel-update");
         give_away(held / "ombel-update");
         give_away(held);
       }},
      {"link to another folder",
       [&](const fs::path& held) { fs::create_directory_symlink(elsewhere, held); }},
      {"file", [](const fs::path& held) { write(held, "x"); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case in a temporary folder of its own, so no earlier choice is remembered.
    const fs::path base = root_ / ("base" + std::to_string(n++));
    fs::create_directory(base);
    ::setenv("TMPDIR", base.c_str(), 1);
    const fs::path held = base / ("ombel-" + std::to_string(::geteuid()));
    c.plant(held);
    auto folder = platform::private_temp_subfolder("ombel-update");
    ASSERT_TRUE(folder) << c.name << ": " << folder.error();
    // The result should be base, then a new folder, then "ombel-update": its parent is not the
    // held name, and the parent's parent is base.
    EXPECT_NE(folder->parent_path(), held) << c.name;
    EXPECT_EQ(folder->parent_path().parent_path(), base) << c.name;
    EXPECT_EQ(mode(folder->parent_path()), fs::perms::owner_all) << c.name;
    // Nothing may have been created through the planted link.
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.name;
    // Asked again, the same fresh folder serves.
    EXPECT_EQ(platform::private_temp_subfolder("ombel-update"), folder) << c.name;
  }
}

TEST_F(FilesTest, FolderLockWaitsNoLongerThanItsDeadline) {
  // The pipe lets the child report that it holds the lock; without that the parent could ask first
  // and get it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  // The child sleeps with the lock until it is killed and never returns into the test runner,
  // which would otherwise run on in two processes.
  if (holder == 0) {
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
    ::flock(fd, LOCK_EX);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte;
  // Blocks until the child's byte arrives, so the clock below starts with the lock already taken.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const auto start = std::chrono::steady_clock::now();
  // The deadline is a point in time, not a duration. The attempt must last the full 500 ms and end
  // within a second after that.
  EXPECT_FALSE(platform::lock_folder(root_, start + 500ms));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 500ms);
  EXPECT_LT(took, 1500ms);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // The holder was killed and waited for, so the system has dropped its lock. A deadline of now
  // shows that a free lock is had without waiting.
  EXPECT_TRUE(platform::lock_folder(root_, std::chrono::steady_clock::now()));
}

TEST_F(FilesTest, AFolderListingGivesEachNameOnceWithoutTheDots) {
  write(root_ / "a.exe", "");
  fs::create_directory(root_ / "sub");
  // The link leads nowhere but is still an entry of the folder, so its name has to be listed.
  fs::create_symlink(root_ / "gone", root_ / "dangling");
  auto listing = platform::FolderListing::open(root_);
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(listing->folder(), root_);
  // A multiset ignores the order but keeps duplicates, so a name given twice would show.
  std::multiset<std::string> names;
  while (auto name = listing->next_name()) names.insert(*name);
  EXPECT_EQ(names, (std::multiset<std::string>{"a.exe", "dangling", "sub"}));
  // Asking again after the end gives the end again.
  EXPECT_EQ(listing->next_name(), std::nullopt);

  // A moved-from listing is empty and closes nothing twice.
  auto first = platform::FolderListing::open(root_ / "sub");
  ASSERT_TRUE(first);
  platform::FolderListing second = std::move(*first);
  EXPECT_EQ(second.next_name(), std::nullopt);

  // Unlike check_user_folder, a listing may be opened through a link to a folder.
  fs::create_directory_symlink(root_ / "sub", root_ / "to-sub");
  EXPECT_TRUE(platform::FolderListing::open(root_ / "to-sub"));
  EXPECT_EQ(platform::FolderListing::open(root_ / "missing").error(),
            platform::system_error_text(ENOENT));
  EXPECT_EQ(platform::FolderListing::open(root_ / "a.exe").error(),
            platform::system_error_text(ENOTDIR));
}

TEST_F(FilesTest, FollowedKindLooksThroughLinks) {
  write(root_ / "file", "x");
  fs::create_directory(root_ / "folder");
  fs::create_directory_symlink(root_ / "folder", root_ / "to-folder");
  fs::create_symlink(root_ / "file", root_ / "to-file");
  fs::create_symlink(root_ / "gone", root_ / "dangling");
  // No kind means that nothing is found at the end of the path, so a dangling link and a missing
  // name look alike.
  const struct {
    const char* name;
    std::optional<platform::TargetKind> kind;
  } cases[] = {
      {"file", platform::TargetKind::other},
      {"folder", platform::TargetKind::folder},
      {"to-folder", platform::TargetKind::folder},
      {"to-file", platform::TargetKind::other},
      {"dangling", std::nullopt},
      {"missing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::followed_kind(root_ / c.name), c.kind) << c.name;
}

// Runs `write` with the standard error stream pointed at `target` (or closed), then puts it back.
void with_standard_error(int target, const std::function<void()>& write) {
  // The copy keeps the real stream reachable while descriptor 2 is replaced or closed.
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  // A negative target means that the callback runs with the stream closed.
  if (target >= 0) {
    ::dup2(target, STDERR_FILENO);
  } else {
    ::close(STDERR_FILENO);
  }
  write();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
}

TEST_F(FilesTest, StandardErrorGetsEveryByteAndAClosedStreamIsNoFault) {
  const fs::path out = root_ / "stderr";
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // The explicit length of 14 keeps the zero byte and the "two " after it; without it the string
  // would end after 9 bytes. The whole line is 14 + 200000 + 1 = 200015 bytes.
  const std::string line = std::string("[tag] one\0two ", 14) + std::string(200000, 'x') + "\n";
  with_standard_error(fd, [&] { platform::write_standard_error(line); });
  ::close(fd);
  EXPECT_EQ(read(out), line);
  // There is nowhere for the text to go; the call just has to return normally.
  with_standard_error(-1, [] { platform::write_standard_error("lost\n"); });
}

}  // namespace
