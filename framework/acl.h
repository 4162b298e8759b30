// The permission state: which window, on which page, may call which command.
//
// Everything here is built once with the application context and only read afterwards. The
// patterns are compiled when the authority is built, so admission parses nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/committed_page.h"

namespace framework {

struct PatternError {
  std::string message;
};

// A label (or URL component) pattern: the whole text must match, "*" standing for any run of
// characters, none included. Every other character, "?" and "[" too, stands for itself, and
// matching is case-sensitive.
class WildcardPattern {
 public:
  static std::expected<WildcardPattern, PatternError> compile(std::string_view source);

  bool matches(std::string_view text) const;
  const std::string& source() const { return source_; }
  // The literal runs between the stars, in order: one run when there is no star.
  const std::vector<std::string>& runs() const { return literals_; }

 private:
  std::string source_;
  std::vector<std::string> literals_;  // the runs between the stars; one run when there is none
};

// A compiled page-address pattern: "https://" + host [":" port] [path] ["?" query] ["#" fragment].
// The host is exact, or "*." + domain for any subdomain (at least one label in front). A
// missing or empty path, query or fragment, and the path "/", match anything.
class UrlPattern {
 public:
  static std::expected<UrlPattern, PatternError> compile(std::string_view source);

  bool matches(const weburl::Url& url) const;

  // Its parts as compiled, for code that must judge pages the same way elsewhere.
  const std::string& host() const { return host_; }
  bool any_subdomain() const { return any_subdomain_; }
  std::optional<std::uint16_t> port() const { return port_; }
  const WildcardPattern& path() const { return path_; }
  const WildcardPattern& query() const { return query_; }
  const WildcardPattern& fragment() const { return fragment_; }

 private:
  std::string host_;  // exact host, or the domain under which any subdomain matches
  bool any_subdomain_ = false;
  std::optional<std::uint16_t> port_;  // absent: the default https port only
  WildcardPattern path_;
  WildcardPattern query_;
  WildcardPattern fragment_;
};

struct RemoteOriginPattern {
  std::shared_ptr<const UrlPattern> pattern;
  std::string source;

  static std::expected<RemoteOriginPattern, PatternError> compile(std::string_view source);
  bool matches(const weburl::Url& url) const { return pattern->matches(url); }
};

// Local: the program's own pages, served from its asset table. Remote: pages whose address
// matches the pattern.
class CallerContext {
 public:
  static CallerContext local() { return CallerContext{}; }
  static CallerContext remote(RemoteOriginPattern pattern) {
    CallerContext context;
    context.remote_ = std::move(pattern);
    return context;
  }

  bool is_local() const { return !remote_.has_value(); }
  const RemoteOriginPattern* remote_pattern() const { return remote_ ? &*remote_ : nullptr; }
  bool matches(const CommittedPage& page) const;

 private:
  std::optional<RemoteOriginPattern> remote_;
};

// One grant of one command.
struct CommandGrant {
  CallerContext context;
  std::vector<WildcardPattern> window_labels;
  std::vector<WildcardPattern> webview_labels;
  std::optional<std::uint64_t> scope;

  bool matches_labels(std::string_view window_label, std::string_view webview_label) const;
};

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  // Scope entries as JSON texts; no permission of this program has any.
  std::optional<std::vector<std::string>> scope_allow;
  std::optional<std::vector<std::string>> scope_deny;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
  std::optional<std::uint64_t> version;               // non-zero when present
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  // Local permission identifiers, or "manifest:group" references to another manifest's group.
  std::vector<std::string> members;
  std::optional<std::vector<std::string>> platforms;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionGroup, std::less<>> named_groups;
  std::optional<std::string> global_scope_schema;
};

// A grant as the build resolved it, before its patterns are compiled.
struct GrantSource {
  std::optional<std::string_view> remote_url;  // absent: local pages
  std::span<const std::string_view> window_labels;
  std::span<const std::string_view> webview_labels;
  std::optional<std::uint64_t> scope;
};

struct CommandSource {
  std::string_view key;
  std::span<const GrantSource> grants;
};

struct ResolvedScope {
  std::vector<std::string> allow;  // JSON texts
  std::vector<std::string> deny;
};

using CommandGrants = std::map<std::string, std::vector<CommandGrant>, std::less<>>;
using Manifests = std::map<std::string, PermissionManifest, std::less<>>;

class CommandAuthority {
 public:
  // Compiles every pattern of every grant; each grant gets its own compiled copies. A pattern
  // that does not compile fails the whole build.
  static std::expected<CommandAuthority, PatternError> build(bool has_own_manifest,
                                                             std::span<const CommandSource> allowed,
                                                             std::span<const CommandSource> denied,
                                                             Manifests manifests);

  // Admission: the grants that admit this call; empty means refused.
  std::vector<const CommandGrant*> resolve_access(std::string_view key,
                                                  std::string_view window_label,
                                                  std::string_view webview_label,
                                                  const CommittedPage& page) const;

  // With its own manifest the application's commands are checked too, not only the
  // framework's command groups.
  bool has_own_manifest() const { return has_own_manifest_; }
  const CommandGrants& allowed_commands() const { return allowed_; }
  const CommandGrants& denied_commands() const { return denied_; }
  const std::map<std::uint64_t, ResolvedScope>& command_scopes() const { return command_scopes_; }
  const std::map<std::string, ResolvedScope, std::less<>>& global_scopes() const {
    return global_scopes_;
  }
  const Manifests& manifests() const { return manifests_; }

  // What a page must be for any call of it to be admitted: the distinct remote patterns of
  // the allowed grants in first-seen order, and whether some grant admits local pages. The
  // framework builds its page-API injection allow list from these.
  std::vector<std::string_view> remote_page_patterns() const;
  bool admits_local_pages() const;

 private:
  bool has_own_manifest_ = false;
  CommandGrants allowed_;
  CommandGrants denied_;
  std::map<std::uint64_t, ResolvedScope> command_scopes_;
  std::map<std::string, ResolvedScope, std::less<>> global_scopes_;
  Manifests manifests_;
};

}  // namespace framework
