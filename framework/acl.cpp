/*
 * Decides which grants let a window on a given page call a command. CommandAuthority::build
 * compiles the grant sources once, and one bad pattern stops it with a message. resolve_access
 * then looks the key up, first among the denials and then among the allowed grants, and tests each
 * grant's page and labels. The pointers and views that the authority hands out refer to its own
 * maps, so they must not outlive it.
 */
#include "framework/acl.h"

#include <algorithm>

#include "weburl/url.h"

namespace framework {
namespace {

std::unexpected<PatternError> fail(std::string message) {
  return std::unexpected(PatternError{std::move(message)});
}

// Expects a normalised host that is not empty, because all_of is true for empty text.
bool is_ip_literal(std::string_view host) {
  return host.starts_with('[') || std::all_of(host.begin(), host.end(), [](char c) {
           return c == '.' || (c >= '0' && c <= '9');
         });
}

// A path, query or fragment pattern that is missing, empty or (for the path) "/" matches
// anything, so an origin alone covers every page on it.
std::expected<WildcardPattern, PatternError> compile_component(std::string_view component,
                                                               bool is_path) {
  if (component.empty() || (is_path && component == "/")) return WildcardPattern::compile("*");
  return WildcardPattern::compile(component);
}

// Patterns are stored without "?" or "#", so "?q=1" must become "q=1" before it is compared.
std::string_view without_lead(std::string_view text, char lead) {
  if (text.starts_with(lead)) text.remove_prefix(1);
  return text;
}

}  // namespace

// Cuts the source at each star, so n stars give n + 1 runs, empty ones included: "ombel-*" gives
// "ombel-" and "". matches tells an exact pattern by its single run.
std::expected<WildcardPattern, PatternError> WildcardPattern::compile(std::string_view source) {
  if (source.empty()) return fail("empty pattern");
  WildcardPattern pattern;
  pattern.source_ = std::string(source);
  std::size_t start = 0;
  while (true) {
    const auto star = source.find('*', start);
    pattern.literals_.emplace_back(source.substr(start, star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  return pattern;
}

bool WildcardPattern::matches(std::string_view text) const {
  if (literals_.empty()) return false;  // never compiled
  if (literals_.size() == 1) return text == literals_.front();
  // With stars between the runs, the first run must open the text, the last must close it,
  // and the others must appear in order between them; taking each at its leftmost place
  // never loses a match.
  const std::string& first = literals_.front();
  const std::string& last = literals_.back();
  // The length test keeps the first and last runs from sharing characters: "ab*ba" must not match
  // "aba", which has 3 of the 4 characters needed.
  if (text.size() < first.size() + last.size() || !text.starts_with(first) ||
      !text.ends_with(last)) {
    return false;
  }
  std::string_view middle = text.substr(first.size(), text.size() - first.size() - last.size());
  for (std::size_t i = 1; i + 1 < literals_.size(); ++i) {
    const auto at = middle.find(literals_[i]);
    if (at == std::string_view::npos) return false;
    // Later runs may use only what follows this one. For "a*b*c" and "axbyc" the middle is "xby":
    // "b" is found at 1 and "y" remains.
    middle.remove_prefix(at + literals_[i].size());
  }
  return true;
}

std::expected<UrlPattern, PatternError> UrlPattern::compile(std::string_view source) {
  const auto scheme_end = source.find("://");
  if (scheme_end == std::string_view::npos) {
    return fail("page pattern \"" + std::string(source) + "\" has no scheme");
  }
  if (source.substr(0, scheme_end) != "https") {
    return fail("page pattern \"" + std::string(source) + "\" must be https");
  }
  std::string_view rest = source.substr(scheme_end + 3);
  const auto authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  // Only the host name and port are kept from the authority, so user information would otherwise
  // be dropped silently.
  if (authority.find('@') != std::string_view::npos) {
    return fail("page pattern \"" + std::string(source) + "\" may not hold user information");
  }

  UrlPattern pattern;
  std::string_view host = authority;
  if (host.starts_with("*.")) {
    pattern.any_subdomain_ = true;
    host.remove_prefix(2);
  }
  // The leading "*." is already gone, so a star left here is misplaced, as in "app*.ombel.ir" or a
  // port of "*".
  if (host.find('*') != std::string_view::npos) {
    return fail("page pattern \"" + std::string(source) +
                "\": a host wildcard may only be a leading \"*.\"");
  }
  // The URL parser normalises the host (case, IDNA, a default port) the same way it will
  // normalise the pages compared with it.
  auto origin = weburl::parse("https://" + std::string(host) + "/");
  if (!origin || !origin->has_host() || origin->hostname().empty()) {
    return fail("page pattern \"" + std::string(source) + "\" has an invalid host");
  }
  pattern.host_ = origin->hostname();
  pattern.port_ = origin->port_number();
  if (pattern.any_subdomain_ && is_ip_literal(pattern.host_)) {
    return fail("page pattern \"" + std::string(source) + "\": an address has no subdomains");
  }

  // The fragment comes off first because it may hold a "?" itself: "/a?b=1#c?d" gives the fragment
  // "c?d", then the query "b=1" and the path "/a".
  const auto fragment_at = rest.find('#');
  const std::string_view fragment =
      fragment_at == std::string_view::npos ? std::string_view{} : rest.substr(fragment_at + 1);
  rest = rest.substr(0, fragment_at);
  const auto query_at = rest.find('?');
  const std::string_view query =
      query_at == std::string_view::npos ? std::string_view{} : rest.substr(query_at + 1);
  const std::string_view path = rest.substr(0, query_at);

  // These parts are compiled as written, without the host's normalising, so a pattern must spell
  // them as the page's parsed URL does.
  auto path_pattern = compile_component(path, true);
  auto query_pattern = compile_component(query, false);
  auto fragment_pattern = compile_component(fragment, false);
  if (!path_pattern || !query_pattern || !fragment_pattern) {
    return fail("page pattern \"" + std::string(source) + "\" does not compile");
  }
  pattern.path_ = std::move(*path_pattern);
  pattern.query_ = std::move(*query_pattern);
  pattern.fragment_ = std::move(*fragment_pattern);
  return pattern;
}

bool UrlPattern::matches(const weburl::Url& url) const {
  if (url.scheme() != "https" || !url.has_host()) return false;
  // Absent on both sides means the default port; any other port must be the pattern's own.
  if (url.port_number() != port_) return false;
  const std::string hostname = url.hostname();
  if (any_subdomain_) {
    // At least one non-empty label in front of the domain: the bare domain is not a
    // subdomain of itself.
    if (hostname.size() < host_.size() + 2 || !hostname.ends_with(host_)) return false;
    // For "ombel.ir" and "sub.ombel.ir" this is 12 - 8 - 1 = 3, the dot before the domain;
    // "evilombel.ir" has an "l" there and is refused. The size test keeps dot at 1 or more, so dot
    // - 1 stays in range.
    const std::size_t dot = hostname.size() - host_.size() - 1;
    if (hostname[dot] != '.' || hostname[dot - 1] == '.') return false;
  } else if (hostname != host_) {
    return false;
  }
  return path_.matches(url.pathname()) && query_.matches(without_lead(url.search(), '?')) &&
         fragment_.matches(without_lead(url.hash(), '#'));
}

std::expected<RemoteOriginPattern, PatternError> RemoteOriginPattern::compile(
    std::string_view source) {
  auto pattern = UrlPattern::compile(source);
  if (!pattern) return std::unexpected(pattern.error());
  return RemoteOriginPattern{std::make_shared<const UrlPattern>(std::move(*pattern)),
                             std::string(source)};
}

// A local page never matches a remote context, even if its address would fit the pattern, and a
// remote page without a URL matches nothing.
bool CallerContext::matches(const CommittedPage& page) const {
  if (!remote_) return page.local;
  return !page.local && page.url && remote_->matches(*page.url);
}

// One match in either list is enough. An empty list matches no label, so a grant with both lists
// empty applies to no call.
bool CommandGrant::matches_labels(std::string_view window_label,
                                  std::string_view webview_label) const {
  auto any_matches = [](const std::vector<WildcardPattern>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [label](const WildcardPattern& p) { return p.matches(label); });
  };
  return any_matches(webview_labels, webview_label) || any_matches(window_labels, window_label);
}

namespace {

std::expected<std::vector<WildcardPattern>, PatternError> compile_labels(
    std::span<const std::string_view> sources) {
  std::vector<WildcardPattern> patterns;
  patterns.reserve(sources.size());
  for (std::string_view source : sources) {
    auto pattern = WildcardPattern::compile(source);
    if (!pattern) {
      return fail("label pattern \"" + std::string(source) + "\": " + pattern.error().message);
    }
    patterns.push_back(std::move(*pattern));
  }
  return patterns;
}

std::expected<CommandGrants, PatternError> compile_commands(
    std::span<const CommandSource> commands) {
  CommandGrants compiled;
  for (const CommandSource& command : commands) {
    // A key listed twice gathers the grants of both entries, in order. A key without grants gets
    // an empty entry, which admits nothing.
    std::vector<CommandGrant>& grants = compiled[std::string(command.key)];
    for (const GrantSource& source : command.grants) {
      CommandGrant grant;
      if (source.remote_url) {
        auto remote = RemoteOriginPattern::compile(*source.remote_url);
        if (!remote) return std::unexpected(remote.error());
        grant.context = CallerContext::remote(std::move(*remote));
      }
      auto windows = compile_labels(source.window_labels);
      if (!windows) return std::unexpected(windows.error());
      auto webviews = compile_labels(source.webview_labels);
      if (!webviews) return std::unexpected(webviews.error());
      grant.window_labels = std::move(*windows);
      grant.webview_labels = std::move(*webviews);
      grant.scope = source.scope;
      grants.push_back(std::move(grant));
    }
  }
  return compiled;
}

}  // namespace

std::expected<CommandAuthority, PatternError> CommandAuthority::build(
    bool has_own_manifest, std::span<const CommandSource> allowed,
    std::span<const CommandSource> denied, Manifests manifests) {
  CommandAuthority authority;
  authority.has_own_manifest_ = has_own_manifest;
  // Both lists must compile before an authority is returned, so a denial that fails to compile
  // cannot be left out unnoticed.
  auto allowed_grants = compile_commands(allowed);
  if (!allowed_grants) return std::unexpected(allowed_grants.error());
  auto denied_grants = compile_commands(denied);
  if (!denied_grants) return std::unexpected(denied_grants.error());
  authority.allowed_ = std::move(*allowed_grants);
  authority.denied_ = std::move(*denied_grants);
  authority.manifests_ = std::move(manifests);
  return authority;
}

// Admitted grants keep the order of their sources. An unknown key gives the same empty result as a
// refusal, so a caller cannot tell the two apart.
std::vector<const CommandGrant*> CommandAuthority::resolve_access(std::string_view key,
                                                                  std::string_view window_label,
                                                                  std::string_view webview_label,
                                                                  const CommittedPage& page) const {
  auto applies = [&](const CommandGrant& grant) {
    return grant.context.matches(page) && grant.matches_labels(window_label, webview_label);
  };
  // A deny that applies outweighs every allow.
  if (const auto denied = denied_.find(key); denied != denied_.end()) {
    if (std::any_of(denied->second.begin(), denied->second.end(), applies)) return {};
  }
  std::vector<const CommandGrant*> admitted;
  const auto allowed = allowed_.find(key);
  if (allowed == allowed_.end()) return admitted;
  for (const CommandGrant& grant : allowed->second) {
    if (applies(grant)) admitted.push_back(&grant);
  }
  return admitted;
}

std::vector<std::string_view> CommandAuthority::remote_page_patterns() const {
  std::vector<std::string_view> sources;
  for (const auto& [key, grants] : allowed_) {
    for (const CommandGrant& grant : grants) {
      const RemoteOriginPattern* remote = grant.context.remote_pattern();
      if (remote && std::find(sources.begin(), sources.end(), remote->source) == sources.end()) {
        sources.push_back(remote->source);
      }
    }
  }
  return sources;
}

// Reads the allowed grants only, so a true answer does not promise that a given call escapes the
// denials.
bool CommandAuthority::admits_local_pages() const {
  return std::any_of(allowed_.begin(), allowed_.end(), [](const auto& entry) {
    return std::any_of(entry.second.begin(), entry.second.end(),
                       [](const CommandGrant& grant) { return grant.context.is_local(); });
  });
}

}  // namespace framework
