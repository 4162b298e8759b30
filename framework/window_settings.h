// What a new window is built from: a plain struct, filled with designated
// initialisers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace framework {

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// An RGBA image, rows top-down, four bytes a pixel.
struct WindowIcon {
  std::vector<std::uint8_t> rgba{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The first page of a window: a web address, or a page of the app's own asset
// table ("index.html"), served on the local scheme.
struct WindowUrl {
  enum class Kind { external, local };
  Kind kind = Kind::local;
  std::string value{};

  static WindowUrl external(std::string url) { return {Kind::external, std::move(url)}; }
  static WindowUrl local(std::string path) { return {Kind::local, std::move(path)}; }
};

enum class ScriptFrames { main_frame_only, all_frames };

struct WindowSettings {
  std::string label{};
  WindowUrl url = WindowUrl::local("index.html");
  std::string title{};
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size{};
  bool maximized = false;
  bool focused = true;
  bool visible = true;
  bool decorations = true;
  // The framework's own handler for files dropped on the window; off leaves
  // drag and drop to the page.
  bool drag_drop = true;
  // Runs before the page's own scripts at every page load.
  std::string init_script{};
  ScriptFrames init_script_frames = ScriptFrames::main_frame_only;
  // Absent: the application's default window icon.
  std::optional<WindowIcon> icon{};
};

}  // namespace framework
