#include "framework/page_api.h"

namespace framework {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string fill_page_api_script(std::string_view script, std::string_view channel_name,
                                 std::string_view channel_key) {
  std::string filled(script);
  replace_all(filled, page_api_channel_name_placeholder, channel_name);
  replace_all(filled, page_api_channel_key_placeholder, channel_key);
  return filled;
}

}  // namespace framework
