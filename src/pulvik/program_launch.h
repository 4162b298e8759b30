// Starting an installed program of the platform through explorer.exe.
#pragma once

#include <dirent.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "src/pulvik/host_platform.h"

// An open listing of one folder.
class FolderListing {
 public:
  static std::expected<FolderListing, std::string> open(const std::filesystem::path& folder);

  const std::filesystem::path& folder() const { return folder_; }

  // The next entry's name ("." and ".." left out), or nothing at the end; the listing is
  // closed then.
  std::optional<std::string> next_name();

 private:
  struct Close {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  FolderListing(std::filesystem::path folder, DIR* dir) : folder_(std::move(folder)), dir_(dir) {}

  std::filesystem::path folder_;
  std::unique_ptr<DIR, Close> dir_;
};

// The full path of the listing's next entry whose lower-cased name ends in ".exe" and does not
// begin with "unins", or nothing when the listing is exhausted.
std::optional<std::filesystem::path> next_program_exe(FolderListing& listing);

// Path order: component by component, each compared by its bytes.
bool program_path_less(std::string_view a, std::string_view b, HostPlatform host = kHostPlatform);

// ombel_pulvik_launch("path") -> null once explorer.exe has the program (a file, or the first
// program in a folder).
std::expected<nlohmann::json, std::string> ombel_pulvik_launch(std::string_view path);
