#include <gtest/gtest.h>

#include "platform/system.h"
#include "src/remote/engine.h"
#include "tests/support/test_env.h"
#include "tests/unit/remote/remote_test_support.h"

namespace remote {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

// A program folder with the running program, and two program-files folders.
class EngineSearch : public ::testing::Test {
 protected:
  fs::path app() const { return root_.path() / "app"; }
  fs::path files() const { return root_.path() / "Program Files"; }
  fs::path files64() const { return root_.path() / "Program Files 64"; }
  EngineSearchPlaces places() const {
    return {.exe = app() / "ombel-timezone",
            .program_files = files().string(),
            .program_w6432 = files64().string()};
  }

  fs::path beside_program() const { return app() / "engine" / "ombelremotedesktop.exe"; }
  fs::path under(const fs::path& folder, std::string_view name) const {
    return folder / "OmbelRemoteDesktop" / name;
  }

  TempFolder root_;
};

// Windows file names ignore letter case: the two spellings of a folder's engine are one file,
// found under the first spelling tried.
#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

TEST_F(EngineSearch, TriesTheFiveLocationsInOrder) {
  EXPECT_EQ(engine_candidates(places()), (std::vector<fs::path>{
                                             beside_program(),
                                             under(files(), "OmbelRemoteDesktop.exe"),
                                             under(files(), "ombelremotedesktop.exe"),
                                             under(files64(), "OmbelRemoteDesktop.exe"),
                                             under(files64(), "ombelremotedesktop.exe"),
                                         }));

  // Fill the locations from the last to the first: each newer one wins.
  EXPECT_EQ(find_remote_engine(places()), std::nullopt);
  const fs::path in_order[] = {
      under(files64(), "ombelremotedesktop.exe"),
      under(files64(), "OmbelRemoteDesktop.exe"),
      under(files(), "ombelremotedesktop.exe"),
      under(files(), "OmbelRemoteDesktop.exe"),
      beside_program(),
  };
  for (const auto& engine : in_order) {
    write_file(engine, "engine");
    const bool twin = kNamesIgnoreCase && engine.filename() == "ombelremotedesktop.exe" &&
                      engine != beside_program();
    EXPECT_EQ(find_remote_engine(places()),
              twin ? engine.parent_path() / "OmbelRemoteDesktop.exe" : engine);
  }
}

TEST_F(EngineSearch, AFolderNamedLikeTheEngineDoesNotCount) {
  fs::create_directories(beside_program());
  fs::create_directories(under(files(), "OmbelRemoteDesktop.exe"));
  // Where names ignore case the folder takes the other spelling's name too.
  const fs::path engine = kNamesIgnoreCase ? under(files64(), "OmbelRemoteDesktop.exe")
                                           : under(files(), "ombelremotedesktop.exe");
  write_file(engine, "engine");
  EXPECT_EQ(find_remote_engine(places()), engine);

  fs::remove(engine);
  EXPECT_EQ(find_remote_engine(places()), std::nullopt);
}

TEST_F(EngineSearch, FollowsLinks) {
#ifdef _WIN32
  GTEST_SKIP() << "wine makes no links, and Windows only with a privilege";
#endif
  write_file(root_.path() / "real-engine", "engine");
  fs::create_directories(beside_program().parent_path());
  fs::create_symlink(root_.path() / "real-engine", beside_program());
  EXPECT_EQ(find_remote_engine(places()), beside_program());

  fs::remove(root_.path() / "real-engine");  // now a dangling link
  EXPECT_EQ(find_remote_engine(places()), std::nullopt);
}

TEST_F(EngineSearch, MissingPlacesAreSkipped) {
  write_file(under(files64(), "OmbelRemoteDesktop.exe"), "engine");
  write_file(beside_program(), "engine");

  EngineSearchPlaces no_program_files = places();
  no_program_files.program_files.reset();
  no_program_files.exe.reset();
  EXPECT_EQ(find_remote_engine(no_program_files), under(files64(), "OmbelRemoteDesktop.exe"));

  // A program path without a parent folder gives no "engine" location.
  EngineSearchPlaces bare_exe = {.exe = fs::path("ombel-timezone")};
  EXPECT_TRUE(engine_candidates(bare_exe).empty());
  EXPECT_TRUE(engine_candidates({}).empty());
}

// The places of this process come from its own path and environment.
TEST(EngineSearchPlacesOfThisProcess, ReadTheProgramPathAndTheVariables) {
  test_env::set("ProgramFiles", "/pf");
  test_env::unset("ProgramW6432");
  EngineSearchPlaces places = engine_search_places();
  EXPECT_EQ(places.exe, platform::current_exe().value());
  EXPECT_EQ(places.program_files, "/pf");
  EXPECT_EQ(places.program_w6432, std::nullopt);

  test_env::set("ProgramW6432", "/pf64");
  // A value that is not text exists only where variables are bytes.
#ifndef _WIN32
  test_env::set("ProgramFiles", "/p\xff");
#endif
  places = engine_search_places();
#ifndef _WIN32
  EXPECT_EQ(places.program_files, std::nullopt);
#endif
  EXPECT_EQ(places.program_w6432, "/pf64");
  test_env::unset("ProgramFiles");
  test_env::unset("ProgramW6432");
}

}  // namespace
}  // namespace remote
