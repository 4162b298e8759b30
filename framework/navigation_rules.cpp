#include "framework/navigation_rules.h"

#include <array>
#include <string>

#include "framework/local_scheme.h"

namespace framework {
namespace {

// The scheme of an absolute address, lowercased; empty when it has none.
std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool letter = c >= 'a' && c <= 'z';
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return {};
    scheme += c;
  }
  return scheme;
}

// What the engine shows in a view by itself.
constexpr std::array<std::string_view, 6> web_schemes = {"http", "https", "about",
                                                         "data", "blob",  "javascript"};

}  // namespace

NavigationVerdict judge_navigation(const NavigationRequest& request) {
  const std::string scheme = scheme_of(request.url);
  if (scheme.empty()) return NavigationVerdict::refuse;
  for (std::string_view web : web_schemes) {
    if (scheme == web) return NavigationVerdict::load;
  }
  if (scheme == local_scheme) {
    return request.from_program || request.from_local_page ? NavigationVerdict::load
                                                           : NavigationVerdict::refuse;
  }
  // A page's file: link could hand the user's files to whatever the desktop opens them with.
  if (scheme == "file") {
    return request.from_program ? NavigationVerdict::load : NavigationVerdict::refuse;
  }
  return request.user_gesture ? NavigationVerdict::open_outside : NavigationVerdict::refuse;
}

}  // namespace framework
