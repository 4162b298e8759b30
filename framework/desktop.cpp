/*
 * Finds the monitor under a point and turns positions, sizes, monitors and themes into JSON or
 * plain names, keeping no state between calls.
 */
#include "framework/desktop.h"

namespace framework {

std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors,
                                      PhysicalPosition point) {
  // Where monitor areas overlap, the first in list order wins.
  for (const auto& monitor : monitors) {
    // Right and bottom edges are exclusive, so adjoining monitors never share a point: for x 0 and
    // width 1920, 1919 is inside and 1920 is not.
    const std::int64_t right = monitor.position.x + std::int64_t{monitor.size.width};
    const std::int64_t bottom = monitor.position.y + std::int64_t{monitor.size.height};
    if (point.x >= monitor.position.x && point.x < right && point.y >= monitor.position.y &&
        point.y < bottom) {
      return monitor;
    }
  }
  return std::nullopt;
}

nlohmann::json to_json(const PhysicalPosition& position) {
  return {{"x", position.x}, {"y", position.y}};
}

nlohmann::json to_json(const PhysicalSize& size) {
  return {{"width", size.width}, {"height", size.height}};
}

nlohmann::json to_json(const MonitorInfo& monitor) {
  // An empty name becomes JSON null instead of an empty string.
  return {
      {"name", monitor.name.empty() ? nlohmann::json(nullptr) : nlohmann::json(monitor.name)},
      {"position", to_json(monitor.position)},
      {"size", to_json(monitor.size)},
      {"workArea",
       {{"position", to_json(monitor.work_area_position)},
        {"size", to_json(monitor.work_area_size)}}},
      {"scaleFactor", monitor.scale_factor},
  };
}

std::string_view theme_name(Theme theme) { return theme == Theme::dark ? "dark" : "light"; }

}  // namespace framework
