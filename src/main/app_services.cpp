#include "src/main/app_services.h"

#include <algorithm>
#include <vector>

#include "framework/command_group.h"
#include "weburl/url.h"

namespace ombel {
namespace {

using Grants = std::optional<std::vector<const framework::CommandGrant*>>;

Grants admit(const framework::CommandAuthority& authority, std::string_view key,
             std::string_view window_label, std::string_view webview_label,
             const framework::CommittedPage& page) {
  // Without a manifest of its own the app's commands are not checked, only
  // the framework's command groups.
  if (!authority.has_own_manifest() && !framework::split_plugin_command(key)) {
    return Grants(std::in_place);
  }
  std::vector<const framework::CommandGrant*> grants;
  if (page.local) {
    grants = authority.resolve_access(key, window_label, webview_label,
                                      {framework::CallerKind::local, nullptr});
  } else {
    auto url = weburl::parse(page.address);
    if (!url) return std::nullopt;
    grants = authority.resolve_access(key, window_label, webview_label,
                                      {framework::CallerKind::remote, &*url});
  }
  if (grants.empty()) return std::nullopt;
  return grants;
}

std::vector<std::string> injection_allow_list(const framework::CommandAuthority& authority) {
  std::vector<std::string> patterns;
  for (const auto& [key, grants] : authority.allowed_commands()) {
    for (const framework::CommandGrant& grant : grants) {
      const framework::RemoteOriginPattern* remote = grant.context.remote_pattern();
      if (!remote) continue;
      std::string pattern = injection_pattern(remote->source);
      if (std::ranges::find(patterns, pattern) == patterns.end()) patterns.push_back(pattern);
    }
  }
  return patterns;
}

}  // namespace

std::string injection_pattern(std::string_view remote_pattern) {
  const std::size_t scheme_end = remote_pattern.find("://");
  const std::size_t host_begin = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  std::size_t host_end = remote_pattern.find_first_of(":/?#", host_begin);
  if (host_end == std::string_view::npos) host_end = remote_pattern.size();
  return std::string(remote_pattern.substr(0, host_end)) + "/*";
}

framework::AppServices make_app_services(std::shared_ptr<const framework::AppContext> context) {
  const framework::AppSettings& settings = context->settings;
  framework::AppServices services;
  services.info = {
      .identifier = settings.identifier,
      .name = settings.product_name.value_or(context->package.name),
      .version = settings.version,
  };
  const framework::IconImage& icon = context->default_window_icon;
  services.default_window_icon = {
      .rgba = std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end()),
      .width = icon.width,
      .height = icon.height,
  };
  services.page_api_scripts = context->page_api_scripts;
  services.page_api_allow_list = injection_allow_list(context->authority);
  services.asset = [context](std::string_view path) { return context->assets.get(path); };
  services.admit = [context](std::string_view key, std::string_view window_label,
                             std::string_view webview_label, const framework::CommittedPage& page) {
    return admit(context->authority, key, window_label, webview_label, page);
  };
  return services;
}

}  // namespace ombel
