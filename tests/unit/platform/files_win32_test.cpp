// The file service's Windows form, under wine: folders and files for the user alone by their
// security, a folder others may write closed to them, the private temporary folder's name and
// its fresh name when that is taken, and non-ASCII names.
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/win32_text.h"

namespace {

namespace fs = std::filesystem;
using platform::win32::to_utf16;

// With each bit set, the mask test in allowed_sids drops only an entry that grants nothing, so the
// default argument reports whoever holds even a single right.
constexpr ACCESS_MASK kAnyRight = ~ACCESS_MASK(0);
// The rights that let an account change a folder, its entries or its security. WRITE_DAC and
// WRITE_OWNER belong here because their holder can grant itself the rest. The generic bits are
// listed because an entry may carry them unmapped. A plain read grant (FR in a security string)
// shares no bit with this mask.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                     FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE |
                                     WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Every SID that an allowing entry gives one of `rights` to, as text.
std::vector<std::wstring> allowed_sids(const fs::path& path, ACCESS_MASK rights = kAnyRight) {
  PACL dacl = nullptr;
  // GetNamedSecurityInfoW allocates the descriptor and points dacl into it, so only sd is freed,
  // and only after the loop has finished with the entries.
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::vector<std::wstring> out;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    // ADD_FAILURE marks the test failed without leaving it. The empty list alone would look like a
    // path that nobody may reach, so the failure has to be recorded here.
    ADD_FAILURE() << "no security for " << platform::win32::to_utf8(path.native());
    return out;
  }
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    ::GetAce(dacl, i, &raw);
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    // The type is tested first because the cast above only fits an allowing entry; the mask is not
    // read for other types. Denying entries are skipped, as they give nobody access. Inherit-only
    // entries are still counted.
    if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || (ace->Mask & rights) == 0) continue;
    LPWSTR text = nullptr;
    ::ConvertSidToStringSidW(&ace->SidStart, &text);
    // A SID that cannot be turned into text becomes "?", which equals none of the accepted SIDs,
    // so expect_only_trusted fails on it instead of overlooking it.
    out.emplace_back(text ? text : L"?");
    ::LocalFree(text);
  }
  ::LocalFree(sd);
  return out;
}

// The SID of the account this process runs as, read from its token. The tests compare it with
// security entries and owners, and build the private temporary folder's expected name from it.
std::wstring user_sid() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  // TokenUser writes a TOKEN_USER and then the SID it points to into the same buffer. A SID takes
  // at most 68 bytes, so 256 leaves ample room. The pointer is good only while the buffer lives,
  // hence the conversion to text before returning.
  BYTE buffer[256];
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  ::CloseHandle(token);
  LPWSTR text = nullptr;
  ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text);
  std::wstring out(text);
  ::LocalFree(text);
  return out;
}

// Accepts three SIDs: the current user, S-1-5-18 (the local system) and S-1-5-32-544 (the
// administrators group). The last two are the same on each Windows machine, so they can be written
// out. The check does not stop at the first stranger, so a failure lists each one.
void expect_only_trusted(const fs::path& path, ACCESS_MASK rights = kAnyRight) {
  for (const auto& sid : allowed_sids(path, rights)) {
    EXPECT_TRUE(sid == user_sid() || sid == L"S-1-5-18" || sid == L"S-1-5-32-544")
        << platform::win32::to_utf8(sid) << " may reach "
        << platform::win32::to_utf8(path.native());
  }
}

// Replaces the path's access list with two entries: full access for the user, and `rights` for WD,
// which is Everyone (S-1-1-0). OICI passes both on to files and folders made inside. Passing L"FR"
// gives Everyone read access only. The ASSERTs here return from this helper, not from the test
// that calls it.
void give_everyone(const fs::path& path, const wchar_t* rights) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  const std::wstring text = L"D:(A;OICI;FA;;;" + user_sid() + L")(A;OICI;" + rights + L";;;WD)";
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                     &sd, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  // Points into sd, so the descriptor may be freed only after SetNamedSecurityInfoW has applied
  // the list.
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  ASSERT_EQ(::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr),
            ERROR_SUCCESS);
  ::LocalFree(sd);
}

// Gives each test an empty folder of its own, whose non-ASCII name puts every path below it
// through the UTF-16 and UTF-8 conversions. TMP is saved and put back because one test redirects
// it, and the next SetUp finds the temporary folder through it.
class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs side by side, and tests within one run, out of
    // each other's folders.
    root_ =
        fs::temp_directory_path() /
        (to_utf16("فایل‌ها-").value() + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         to_utf16(::testing::UnitTest::GetInstance()->current_test_info()->name()).value());
    // Process ids are reused, so a folder left by an earlier run may have this very name; it goes
    // first, so the test starts from nothing.
    fs::remove_all(root_);
    fs::create_directory(root_);
    saved_tmp_ = platform::win32::environment_variable(L"TMP");
  }
  void TearDown() override {
    // An empty value makes _wputenv_s remove the variable, so a TMP that was unset before the test
    // is unset again afterwards.
    _wputenv_s(L"TMP", saved_tmp_.value_or(L"").c_str());
    // With an error code, remove_all reports trouble there instead of throwing, so a failed
    // clean-up does not fail the test.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
  std::optional<std::wstring> saved_tmp_;
};

TEST_F(WindowsFiles, WhatTheServiceMakesIsForTheUserAlone) {
  const fs::path folder = root_ / L"a" / to_utf16("پوشه").value();
  // Neither `a` nor the folder inside it exists yet, so this one call has to make both. Each is
  // checked below, since a parent left open would expose what lies in it.
  ASSERT_TRUE(platform::check_user_folder(folder, true));
  expect_only_trusted(folder);
  expect_only_trusted(root_ / L"a");
  const fs::path file = folder / to_utf16("نشانه.txt").value();
  auto created = platform::create_or_cut_user_file(file);
  ASSERT_TRUE(created) << created.error().text;
  ASSERT_TRUE(created->write_all("17\n"));
  created->close();
  expect_only_trusted(file);
  // Binary mode shows the bytes as they are. A text stream would turn CR LF into LF and hide a
  // carriage return added by write_all.
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "17\n");
}

TEST_F(WindowsFiles, AFolderOthersMayWriteIsClosedToThem) {
  const fs::path folder = root_ / L"open";
  fs::create_directory(folder);
  give_everyone(folder, L"FA");
  // Shows that the open entry really took hold. Without this, the check after the call would pass
  // even if give_everyone had changed nothing.
  const auto writers = allowed_sids(folder, kWriteRights);
  ASSERT_NE(std::find(writers.begin(), writers.end(), L"S-1-1-0"), writers.end());
  ASSERT_TRUE(platform::check_user_folder(folder, false));
  // Limited to the write rights, because a reading right left to others is acceptable, as the
  // second half shows.
  expect_only_trusted(folder, kWriteRights);
  // Reading alone is no threat to a folder of the user's files; it stays.
  const fs::path readable = root_ / L"readable";
  fs::create_directory(readable);
  give_everyone(readable, L"FR");
  ASSERT_TRUE(platform::check_user_folder(readable, false));
  const auto sids = allowed_sids(readable);
  EXPECT_NE(std::find(sids.begin(), sids.end(), L"S-1-1-0"), sids.end());
}

TEST_F(WindowsFiles, ErrorsNameTheEntryInUtf8) {
  const fs::path file = root_ / to_utf16("نه-پوشه").value();
  // The temporary stream closes at the end of the statement, so a closed file stands where the
  // call below expects a folder.
  std::ofstream(file) << "x";
  auto refused = platform::check_user_folder(file, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "refused folder \"" + platform::win32::to_utf8(file.native()) + "\": not a folder");
}

// Lines on standard error end the way the C runtime's text streams end the program's other
// lines (its printed lines and its fatal messages): CR LF.
TEST_F(WindowsFiles, StandardErrorLinesEndAsTheCRuntimeEndsThem) {
  // Holds three line ends: a bare LF, one already preceded by CR, and one after a 200000-character
  // line, which shows that long text is neither cut nor split by stray line ends.
  const std::string text = "[tag] one\ntwo\r\n" + std::string(200000, 'x') + "\n";
  const fs::path ours = root_ / L"stderr";
  const HANDLE file = ::CreateFileW(ours.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The handle belongs to the whole process, so it is put back before any assertion that could
  // leave the test early.
  const HANDLE saved = ::GetStdHandle(STD_ERROR_HANDLE);
  ::SetStdHandle(STD_ERROR_HANDLE, file);
  platform::write_standard_error(text);
  ::SetStdHandle(STD_ERROR_HANDLE, nullptr);
  platform::write_standard_error("lost\n");  // no stream: no fault
  ::SetStdHandle(STD_ERROR_HANDLE, saved);
  ::CloseHandle(file);

  const fs::path runtime = root_ / L"text-stream";
  // In text mode the C runtime writes CR before each LF and leaves an existing CR alone, so this
  // file is the model for the comparison.
  std::FILE* stream = _wfopen(runtime.c_str(), L"wt");
  ASSERT_NE(stream, nullptr);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fclose(stream);

  std::ifstream in(ours, std::ios::binary);
  const std::string written(std::istreambuf_iterator<char>(in), {});
  // The text has 200016 bytes and three LFs, so 200019 bytes are expected. "two\r\n" becomes
  // "two\r\r\n", because the CR already there is not taken into account. "lost" is missing, so the
  // second call did not write through the handle set before it.
  EXPECT_EQ(written, "[tag] one\r\ntwo\r\r\n" + std::string(200000, 'x') + "\r\n");
  std::ifstream expected(runtime, std::ios::binary);
  EXPECT_EQ(written, std::string(std::istreambuf_iterator<char>(expected), {}));
}

TEST_F(WindowsFiles, PrivateTempFolderIsNamedForTheUserOrFreshWhenTaken) {
  ASSERT_EQ(_wputenv_s(L"TMP", root_.c_str()), 0);
  // A precondition for the rest: temp_dir must follow the TMP just set, or the paths below would
  // be looked for in the wrong place.
  ASSERT_EQ(platform::temp_dir(), root_);
  const fs::path own = root_ / (L"ombel-" + user_sid());
  auto folder = platform::private_temp_subfolder("ombel-update");
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, own / L"ombel-update");
  // The outer folder is checked as well as the inner one, since whoever can write to it could
  // replace what it holds.
  expect_only_trusted(own);
  expect_only_trusted(*folder);

  // The name held by a file, in another temporary folder: a fresh folder beside it, kept.
  const fs::path base = root_ / L"base";
  fs::create_directory(base);
  // The user's name is taken by a file, so no folder can be made under it. A second base is needed
  // because the name under root_ already belongs to a good folder.
  std::ofstream(base / (L"ombel-" + user_sid())) << "planted";
  ASSERT_EQ(_wputenv_s(L"TMP", base.c_str()), 0);
  auto fresh = platform::private_temp_folder();
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->parent_path(), base);
  EXPECT_NE(*fresh, base / (L"ombel-" + user_sid()));
  // The fresh name is the usual one followed by a hyphen and something more, so it can still be
  // recognised as this user's.
  EXPECT_TRUE(fresh->filename().native().starts_with(L"ombel-" + user_sid() + L"-"));
  EXPECT_TRUE(fs::is_directory(*fresh));
  expect_only_trusted(*fresh);
  // A second call gives the same folder although the usual name is still taken; otherwise each
  // call would leave another folder behind.
  EXPECT_EQ(platform::private_temp_folder(), fresh);
}

}  // namespace

namespace {

// Under wine a Windows program can start a Unix one: that is how these cases play the second
// account that plants entries (chown needs root, as in the Linux suite).
class PlantedEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    // On real Windows there is no such shell, so these tests are skipped there.
    if (!fs::exists(L"Z:\\bin\\sh")) GTEST_SKIP() << "planting entries needs wine's Unix side";
    // Set only after the first skip. TearDown also runs for a skipped test, and an empty unix_
    // tells it that there is nothing to remove.
    unix_ = "/tmp/files-win32-planted-" + std::to_string(::GetCurrentProcessId());
    std::wstring windows = L"Z:" + to_utf16(unix_).value();
    // Wine shows the Unix root as drive Z:, so /tmp/x and Z:\tmp\x are the same entry. The script
    // uses the first form, the Windows calls the second.
    for (auto& c : windows) c = c == L'/' ? L'\\' : c;
    root_ = windows;
    // The && chain stops at the first failure. Without root, chown fails and the pipe and links
    // are never made, but `theirs` exists by then and still belongs to us, which the check below
    // turns into a skip.
    plant("rm -rf " + unix_ + " && mkdir -p " + unix_ + "/base && cd " + unix_ +
          " && mkdir theirs real && touch theirs/file theirfile && echo keep > target"
          " && chown 4242 theirs/file theirs theirfile && mkfifo fifo && ln -s /dev/zero zero"
          " && ln -s real dirlink");
    if (fs::exists(root_ / L"theirs") && owner_is_ours(root_ / L"theirs")) {
      GTEST_SKIP() << "entries of another account need root to make";
    }
  }
  void TearDown() override {
    if (!unix_.empty()) plant("rm -rf " + unix_);
  }
  // Wine gives no handle to wait on for a Unix process: it reports its end by a file.
  void plant(const std::string& script) const {
    // The marker lies beside the folder, not in it, so it survives a script that removes the
    // folder, as the one in TearDown does.
    const fs::path done = root_.native() + L".done";
    // The semicolon before touch lets the marker appear even when the script fails, so plant
    // reports that the script ended, not that it succeeded. The string is not const because
    // CreateProcessW may write into the command line it is given.
    std::wstring line = L"Z:\\bin\\sh -c \"" + to_utf16(script).value() + L"; touch " +
                        to_utf16(unix_).value() + L".done\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &si, &pi));
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(done) && std::chrono::steady_clock::now() < give_up) ::Sleep(10);
    ASSERT_TRUE(fs::exists(done)) << "the planting script did not end";
    // Removed so that the next call waits for its own script instead of finding this marker.
    fs::remove(done);
  }
  static bool owner_is_ours(const fs::path& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &sd);
    LPWSTR text = nullptr;
    ::ConvertSidToStringSidW(owner, &text);
    // If the owner could not be read or converted, text stays null and the answer is false.
    const bool ours = text && text == user_sid();
    ::LocalFree(text);
    ::LocalFree(sd);
    return ours;
  }
  std::string unix_;
  fs::path root_;
};

TEST_F(PlantedEntries, FilesThatAreNotTheUsersOwnRegularFilesAreRefusedAtOnce) {
  const struct {
    const wchar_t* name;
    const char* why;
  } cases[] = {
      {L"theirfile", "owned by another account"},
      {L"fifo", "a link or not a regular file"},
      {L"zero", "a link or not a regular file"},
      {L"theirs\\file", "owned by another account"},  // refused for its folder already
  };
  for (const auto& c : cases) {
    const fs::path entry = root_ / c.name;
    for (auto access :
         {platform::FileAccess::read, platform::FileAccess::append, platform::FileAccess::write}) {
      const auto start = std::chrono::steady_clock::now();
      auto file = platform::open_user_file(entry, access);
      // Opening a named pipe can block until the other side opens it, so a refusal that came only
      // after a plain open would hang here. The limit applies to each entry and access mode.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
      ASSERT_FALSE(file) << platform::win32::to_utf8(c.name);
      EXPECT_EQ(file.error().kind, platform::FileError::Kind::refused);
      EXPECT_NE(file.error().text.find(c.why), std::string::npos) << file.error().text;
    }
    auto cut = platform::create_or_cut_user_file(entry);
    ASSERT_FALSE(cut) << platform::win32::to_utf8(c.name);
    EXPECT_EQ(cut.error().kind, platform::FileError::Kind::refused);
  }
  // A neighbouring file must come through all the refused opens and cuts with its content
  // unchanged.
  std::ifstream target(root_ / L"target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "keep\n");
}

TEST_F(PlantedEntries, FoldersOfAnotherAccountOrLinksAreNeverUsed) {
  const fs::path theirs = root_ / L"theirs";
  EXPECT_EQ(platform::check_user_folder(theirs, true).error(),
            "refused folder \"" + platform::win32::to_utf8(theirs.native()) +
                "\": owned by another account");
  const fs::path link = root_ / L"dirlink";
  EXPECT_EQ(
      platform::check_user_folder(link, true).error(),
      "refused folder \"" + platform::win32::to_utf8(link.native()) + "\": a link or not a folder");
  EXPECT_FALSE(platform::open_user_file(link / L"x", platform::FileAccess::create_new));
  // A refusal is not enough: nothing may have been created through the link in the folder it leads
  // to.
  EXPECT_TRUE(fs::is_empty(root_ / L"real"));

  // The private temporary folder's name held by another account: a fresh folder beside it.
  plant("mkdir " + unix_ + "/base/ombel-" + platform::win32::to_utf8(user_sid()) +
        " && chown 4242 " + unix_ + "/base/ombel-" + platform::win32::to_utf8(user_sid()));
  const auto saved = platform::win32::environment_variable(L"TMP");
  ASSERT_EQ(_wputenv_s(L"TMP", (root_ / L"base").c_str()), 0);
  auto fresh = platform::private_temp_subfolder("ombel-update");
  // Put back before the assertions, since a failing ASSERT leaves the test at once and this
  // fixture's TearDown does not restore TMP.
  _wputenv_s(L"TMP", saved.value_or(L"").c_str());
  ASSERT_TRUE(fresh) << fresh.error();
  // The result is the subfolder, so its parent is the private folder and the parent of that is the
  // temporary folder.
  EXPECT_EQ(fresh->parent_path().parent_path(), root_ / L"base");
  EXPECT_NE(fresh->parent_path().filename().native(), L"ombel-" + user_sid());
  EXPECT_TRUE(owner_is_ours(fresh->parent_path()));
}

}  // namespace
