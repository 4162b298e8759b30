/*
 * Turns input text into a Url and answers the getters from its one serialised string. Parsing
 * preprocesses the input, runs the basic parser to fill a Record, then lays that Record out as
 * href while noting where the components start and end. A base Url first goes the other way, from
 * href back to a Record. The getters trust those offsets, so href_ and the offsets must change
 * together.
 */
#include "weburl/url.h"

#include <limits>

#include "weburl/url_record.h"

namespace weburl {
namespace {

using detail::Record;

// Tells a missing query or fragment from an empty one, whose '?' or '#' still has a real offset in
// href.
constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// Turns a record into its serialisation and back; the only code that knows Url's layout.
struct UrlBuilder {
  static Url build(const Record& r) {
    Url u;
    std::string& h = u.href_;
    // The 16 covers separators and port, at most 13 characters: "://", two ':', '@', five port
    // digits, '?' and '#'.
    h.reserve(r.scheme.size() + r.username.size() + r.password.size() +
              (r.host ? r.host->size() : 0) + r.path.size() + (r.query ? r.query->size() : 0) +
              (r.fragment ? r.fragment->size() : 0) + 16);
    h.append(r.scheme);
    u.scheme_end_ = pos(h);
    h.push_back(':');
    u.special_ = detail::is_special_scheme(r.scheme);
    u.has_host_ = r.host.has_value();
    u.opaque_path_ = r.opaque_path;
    u.port_ = r.port;
    if (r.host) {
      h.append("//");
      const bool credentials = !r.username.empty() || !r.password.empty();
      u.username_begin_ = pos(h);
      h.append(r.username);
      u.username_end_ = pos(h);
      if (!r.password.empty()) h.push_back(':');
      u.password_begin_ = pos(h);
      h.append(r.password);
      u.password_end_ = pos(h);
      if (credentials) h.push_back('@');
      u.host_begin_ = pos(h);
      h.append(*r.host);
      u.host_end_ = pos(h);
      if (r.port) {
        h.push_back(':');
        h.append(std::to_string(*r.port));
      }
    } else {
      // Empty ranges let the getters slice without checking for a host; has_host_ tells this case
      // from a present but empty host.
      u.username_begin_ = u.username_end_ = u.password_begin_ = u.password_end_ = pos(h);
      u.host_begin_ = u.host_end_ = pos(h);
      // Keeps "//" at the start of a path from reading as an authority.
      if (!r.opaque_path && r.path.starts_with("//")) h.append("/.");
    }
    // Taken after any "/.", so pathname() and record() leave that prefix out and a rebuild adds it
    // again.
    u.path_begin_ = pos(h);
    h.append(r.path);
    u.path_end_ = pos(h);
    u.query_begin_ = kAbsent;
    if (r.query) {
      u.query_begin_ = pos(h);
      h.push_back('?');
      h.append(*r.query);
    }
    u.fragment_begin_ = kAbsent;
    if (r.fragment) {
      u.fragment_begin_ = pos(h);
      h.push_back('#');
      h.append(*r.fragment);
    }
    return u;
  }

  static Record record(const Url& u) {
    Record r;
    r.scheme.assign(u.scheme());
    if (u.has_host_) {
      r.username.assign(u.slice(u.username_begin_, u.username_end_));
      r.password.assign(u.slice(u.password_begin_, u.password_end_));
      r.host.emplace(u.slice(u.host_begin_, u.host_end_));
    }
    r.port = u.port_;
    r.opaque_path = u.opaque_path_;
    r.path.assign(u.slice(u.path_begin_, u.path_end_));
    const auto end = static_cast<std::uint32_t>(u.href_.size());
    if (u.query_begin_ != kAbsent) {
      // Skips the '?', since Record holds the bare query; a lone '?' becomes an empty but present
      // query and survives a rebuild.
      r.query.emplace(
          u.slice(u.query_begin_ + 1, u.fragment_begin_ != kAbsent ? u.fragment_begin_ : end));
    }
    if (u.fragment_begin_ != kAbsent) r.fragment.emplace(u.slice(u.fragment_begin_ + 1, end));
    return r;
  }

 private:
  static std::uint32_t pos(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }
};

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  // Offsets are 32-bit; nothing near that size is a URL anyone means.
  if (input.size() > std::numeric_limits<std::int32_t>::max() / 2) {
    return std::unexpected(ParseError{"URL too long"});
  }
  std::string storage;
  const std::string_view in = detail::preprocess(input, storage);
  std::optional<Record> base_record;
  // A default-constructed Url came from no parse and is no base.
  if (base && !base->href().empty()) base_record = UrlBuilder::record(*base);
  auto record = detail::basic_parse(in, base_record ? &*base_record : nullptr);
  if (!record) return std::unexpected(std::move(record.error()));
  return UrlBuilder::build(*record);
}

std::string Url::origin() const {
  const std::string_view s = scheme();
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    std::string out(s);
    out.append("://");
    out.append(slice(host_begin_, host_end_));
    if (port_) {
      out.push_back(':');
      out.append(std::to_string(*port_));
    }
    return out;
  }
  if (s == "blob") {
    // A blob URL takes its origin from the URL in its path. A failed parse or another scheme falls
    // through to "null", and as only http and https pass, the recursion stops after one level.
    const auto inner = parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
  }
  return "null";
}

std::string Url::protocol() const { return std::string(href_, 0, scheme_end_ + 1); }

std::string Url::username() const { return std::string(slice(username_begin_, username_end_)); }

std::string Url::password() const { return std::string(slice(password_begin_, password_end_)); }

std::string Url::host() const {
  std::string out = hostname();
  if (port_) {
    out.push_back(':');
    out.append(std::to_string(*port_));
  }
  return out;
}

std::string Url::hostname() const { return std::string(slice(host_begin_, host_end_)); }

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const { return std::string(slice(path_begin_, path_end_)); }

std::string Url::search() const {
  if (query_begin_ == kAbsent) return {};
  const auto end =
      fragment_begin_ != kAbsent ? fragment_begin_ : static_cast<std::uint32_t>(href_.size());
  if (end - query_begin_ <= 1) return {};
  return std::string(slice(query_begin_, end));
}

std::string Url::hash() const {
  if (fragment_begin_ == kAbsent || href_.size() - fragment_begin_ <= 1) return {};
  return std::string(href_, fragment_begin_);
}

}  // namespace weburl
