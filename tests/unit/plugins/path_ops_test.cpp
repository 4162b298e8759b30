#include "framework/plugins/path_ops.h"

#include <gtest/gtest.h>

namespace framework::path_ops {
namespace {

TEST(PathOps, Components) {
  struct Case {
    std::string path;
    std::optional<std::string> base, dir, ext;
  };
  const std::vector<Case> cases = {
      {"/home/u/notes.txt", "notes.txt", "/home/u", "txt"},
      {"/home/u/archive.tar.gz", "archive.tar.gz", "/home/u", "gz"},
      {"/home/u/dir/", "dir", "/home/u", std::nullopt},
      {"relative", "relative", ".", std::nullopt},
      {"a//b", "b", "a", std::nullopt},
      {"/top", "top", "/", std::nullopt},
      {"/home/u/.bashrc", ".bashrc", "/home/u", std::nullopt},
      {"name.", "name.", ".", std::nullopt},
      {"/", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"/a/..", std::nullopt, "/a", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(basename(c.path), c.base) << c.path;
    EXPECT_EQ(dirname(c.path), c.dir) << c.path;
    EXPECT_EQ(extname(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(basename("/x/report.pdf", ".pdf"), "report");
  EXPECT_EQ(basename("/x/.pdf", ".pdf"), ".pdf");  // the suffix is all of it
  EXPECT_EQ(basename("/x/report.pdf", ".txt"), "report.pdf");
  EXPECT_TRUE(is_absolute("/a"));
  EXPECT_FALSE(is_absolute("a/b"));
  EXPECT_FALSE(is_absolute(""));
}

TEST(PathOps, NormalizeJoinResolve) {
  const std::vector<std::pair<std::string, std::string>> normal = {
      {"", "."},
      {"/", "/"},
      {"//a///b", "/a/b"},
      {"a/./b/../c", "a/c"},
      {"../../a", "../../a"},
      {"/../a", "/a"},
      {"a/..", "."},
      {"a/b/", "a/b/"},
      {"/a/b/../", "/a/"},
      {"./", "."},
  };
  for (const auto& [in, out] : normal) EXPECT_EQ(normalize(in), out) << in;

  EXPECT_EQ(join({"/usr", "lib", "../share", "", "x"}), "/usr/share/x");
  EXPECT_EQ(join({"a", "/b"}), "a/b");  // every part is joined, absolute or not
  EXPECT_EQ(join({}), ".");

  EXPECT_EQ(resolve({"a", "b"}, "/work"), "/work/a/b");
  EXPECT_EQ(resolve({"/etc", "x", "/opt", "y/"}, "/work"), "/opt/y");
  EXPECT_EQ(resolve({"../.."}, "/work"), "/");
  EXPECT_EQ(resolve({}, "/work/"), "/work");
}

TEST(PathOps, DirectoryIdsByNumberAndName) {
  EXPECT_EQ(base_directory_from_number(1), BaseDirectory::audio);
  EXPECT_EQ(base_directory_from_number(14), BaseDirectory::app_data);
  EXPECT_EQ(base_directory_from_number(23), BaseDirectory::template_dir);
  EXPECT_EQ(base_directory_from_number(0), std::nullopt);
  EXPECT_EQ(base_directory_from_number(24), std::nullopt);
  for (std::uint64_t n = 1; n <= 23; ++n) {
    const auto directory = base_directory_from_number(n);
    ASSERT_TRUE(directory) << n;
    EXPECT_EQ(base_directory_from_name(base_directory_name(*directory)), directory) << n;
  }
  EXPECT_EQ(base_directory_from_name("Download"), std::nullopt);
}

TEST(PathOps, ResolvesBaseDirectories) {
  DirectoryEnv env;
  env.home = "/home/u";
  env.identifier = "ir.example.app";
  env.executable_dir = "/opt/app";
  env.user_dirs = parse_user_dirs(
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Downloads/\"\n"
      "XDG_DOCUMENTS_DIR=\"/data/docs\"\n"
      "XDG_MUSIC_DIR=relative/ignored\n",
      env.home);

  using D = BaseDirectory;
  const std::vector<std::pair<D, std::string>> plain = {
      {D::home, "/home/u"},
      {D::config, "/home/u/.config"},
      {D::data, "/home/u/.local/share"},
      {D::cache, "/home/u/.cache"},
      {D::app_config, "/home/u/.config/ir.example.app"},
      {D::app_data, "/home/u/.local/share/ir.example.app"},
      {D::app_local_data, "/home/u/.local/share/ir.example.app"},
      {D::app_cache, "/home/u/.cache/ir.example.app"},
      {D::app_log, "/home/u/.local/share/ir.example.app/logs"},
      {D::desktop, "/home/u/Schreibtisch"},
      {D::download, "/home/u/Downloads"},
      {D::document, "/data/docs"},
      {D::temp, "/tmp"},
      {D::font, "/home/u/.local/share/fonts"},
      {D::executable, "/home/u/.local/bin"},
      {D::resource, "/opt/app"},
  };
  for (const auto& [directory, path] : plain) {
    EXPECT_EQ(resolve_base_directory(directory, env), path) << base_directory_name(directory);
  }
  EXPECT_EQ(resolve_base_directory(D::audio, env).error(),
            "the audio directory is not configured on this system");
  EXPECT_FALSE(resolve_base_directory(D::runtime, env));

  // The XDG variables win when they hold absolute paths.
  env.variables = {{"XDG_CONFIG_HOME", "/cfg"},
                   {"XDG_CACHE_HOME", "not/absolute"},
                   {"XDG_RUNTIME_DIR", "/run/user/1000"},
                   {"TMPDIR", "/var/tmp/"}};
  EXPECT_EQ(resolve_base_directory(D::app_config, env), "/cfg/ir.example.app");
  EXPECT_EQ(resolve_base_directory(D::cache, env), "/home/u/.cache");
  EXPECT_EQ(resolve_base_directory(D::runtime, env), "/run/user/1000");
  EXPECT_EQ(resolve_base_directory(D::temp, env), "/var/tmp");

  env.identifier = "..";
  EXPECT_FALSE(resolve_base_directory(D::app_data, env));
}

TEST(PathOps, APathUnderADirectoryStaysInside) {
  EXPECT_EQ(inside_directory("/home/u/.cache/app", "logs/today.txt"),
            "/home/u/.cache/app/logs/today.txt");
  EXPECT_EQ(inside_directory("/home/u", ""), "/home/u");
  EXPECT_EQ(inside_directory("/home/u", "./a/"), "/home/u/a");
  for (const char* escape : {"../other", "a/../../b", "/etc/passwd", "a/.."}) {
    EXPECT_EQ(inside_directory("/home/u", escape).error(),
              std::string("the path must stay inside the directory: ") + escape);
  }
}

}  // namespace
}  // namespace framework::path_ops
