#include "tests/fakes/fake_programs.h"

#include <stdlib.h>

#include "platform/system.h"
#include "tests/fakes/fake_programs_internal.h"

namespace fakes {

FakePrograms::FakePrograms() {
  std::string pattern = (platform::temp_dir() / "fake-programs.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fail("cannot make a folder from " + pattern);
  dir_ = pattern;
  std::error_code ec;
  auto runner_stdin = std::filesystem::read_symlink("/proc/self/fd/0", ec);
  write_file(dir_ / ".runner-stdin", ec ? "" : runner_stdin.string());
}

FakePrograms::~FakePrograms() {
  if (path_changed_) {
    if (saved_path_)
      ::setenv("PATH", saved_path_->c_str(), 1);
    else
      ::unsetenv("PATH");
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::filesystem::path FakePrograms::path(std::string_view name) const { return dir_ / name; }

std::filesystem::path FakePrograms::install(std::string_view name) {
  auto target = path(name);
  install_stand_in_at(target);
  return target;
}

void install_stand_in_at(const std::filesystem::path& target) {
  // A copy rather than a link, so the stand-in runs even from a checkout
  // that lost its file modes.
  std::error_code ec;
  std::filesystem::copy_file(FAKE_PROGRAM_PATH, target,
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec)
    std::filesystem::permissions(target, std::filesystem::perms(0755),
                                 std::filesystem::perm_options::replace, ec);
  if (ec) fail("cannot install " + target.string() + ": " + ec.message());
}

void FakePrograms::put_first_on_path() {
  if (!path_changed_) {
    const char* old = std::getenv("PATH");
    if (old) saved_path_ = old;
    path_changed_ = true;
  }
  // With PATH unset a search uses the system's own folders; keep them.
  std::string value = dir_.string() + ":" + saved_path_.value_or("/bin:/usr/bin");
  ::setenv("PATH", value.c_str(), 1);
}

}  // namespace fakes
