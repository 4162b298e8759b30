#include "src/remote/engine_info.h"

#include "src/remote/engine_text.h"

namespace remote {
namespace {

// The engine may print log text before its state; its state is the first
// line that opens a JSON object.
std::string_view info_line(std::string_view output) {
  while (!output.empty()) {
    std::string_view line = output;
    const std::size_t feed = output.find('\n');
    if (feed == std::string_view::npos) {
      output = {};
    } else {
      line = output.substr(0, feed);
      output.remove_prefix(feed + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    if (trim_leading_white_space(line).starts_with('{')) return line;
  }
  return "{}";
}

}  // namespace

nlohmann::json not_installed_info() { return {{"installed", false}}; }

nlohmann::json remote_desktop_info(std::string_view engine_output) {
  nlohmann::json info = nlohmann::json::parse(info_line(engine_output), nullptr, false);
  if (!info.is_object()) info = nlohmann::json::object();
  info["installed"] = true;
  const auto service = info.find("service");
  const bool service_on = service != info.end() && service->is_boolean() && service->get<bool>();
  if (!service_on) info["id"] = nullptr;
  return info;
}

}  // namespace remote
