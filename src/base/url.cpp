/*
 * Implements Url's component getters, the web API's getters and the setters over a single stored
 * serialization. Each getter cuts a view out of href_ at the offsets recorded when that string was
 * built, so no component is stored twice. A setter either reruns the parser from a given state
 * through UrlParser::parse_into, or converts the URL to a UrlRecord, drops a component and
 * serializes it again. Either way href_ and every offset are rebuilt, so views taken before a
 * setter must not be used after it.
 */
#include "base/url.h"

#include <limits>

#include "base/url_parser.h"

namespace zanvo::base {
namespace {

// Marks an absent query or fragment; it is the same value the header's member initializers use.
constexpr auto kNone = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlParser::parse(input, base);
}

std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }

std::string_view Url::username() const {
  if (!has_host_) return {};
  // The user name starts just past "://"; without credentials username_end_ equals this start, so
  // the view is empty.
  const std::uint32_t start = scheme_end_ + 3;
  return std::string_view(href_).substr(start, username_end_ - start);
}

std::string_view Url::password() const {
  // Credentials end with "@" just before the host; a ":" after the user name starts the
  // password.
  if (!has_host_ || username_end_ >= host_start_ || href_[username_end_] != ':') return {};
  return std::string_view(href_).substr(username_end_ + 1, host_start_ - 1 - (username_end_ + 1));
}

std::optional<std::string_view> Url::host() const {
  if (!has_host_) return std::nullopt;
  return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

std::optional<std::uint16_t> Url::port() const { return port_; }

std::string_view Url::path() const {
  // The path runs to the "?" if there is a query, else to the "#", else to the end of href_.
  const std::uint32_t end = query_start_ != kNone      ? query_start_
                            : fragment_start_ != kNone ? fragment_start_
                                                       : static_cast<std::uint32_t>(href_.size());
  return std::string_view(href_).substr(path_start_, end - path_start_);
}

std::optional<std::string_view> Url::query() const {
  if (query_start_ == kNone) return std::nullopt;
  const std::uint32_t end =
      fragment_start_ != kNone ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  // The +1 and -1 leave out the "?" itself; a URL ending in "?" gives a query that is present but
  // empty.
  return std::string_view(href_).substr(query_start_ + 1, end - query_start_ - 1);
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_start_ == kNone) return std::nullopt;
  return std::string_view(href_).substr(fragment_start_ + 1);
}

bool Url::has_opaque_path() const { return opaque_path_; }

bool Url::is_special() const { return is_special_scheme(scheme()); }

std::string Url::origin() const {
  const std::string_view s = scheme();
  // A blob URL has the origin of the URL in its path, when that one is http(s).
  if (s == "blob") {
    // The inner URL is parsed without a base, so a relative path after "blob:" fails to parse and
    // gets the opaque origin.
    const auto inner = Url::parse(path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  // Tuple origins: the scheme, host and port. Everything else (file included) is opaque.
  if (s == "ftp" || s == "http" || s == "https" || s == "ws" || s == "wss") {
    std::string out(s);
    out += "://";
    out += host_and_port();
    return out;
  }
  return "null";
}

std::string_view Url::protocol() const {
  // scheme_end_ is the index of the ":", so one more character includes it.
  return std::string_view(href_).substr(0, scheme_end_ + 1);
}

std::string_view Url::hostname() const { return host().value_or(std::string_view{}); }

std::string Url::host_and_port() const {
  if (!has_host_) return {};
  std::string out(hostname());
  if (port_) {
    out.push_back(':');
    out += std::to_string(*port_);
  }
  return out;
}

std::string Url::port_text() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string_view Url::search() const {
  const auto q = query();
  // A present but empty query shows as "" here, not "?".
  if (!q || q->empty()) return {};
  return std::string_view(href_).substr(query_start_, q->size() + 1);
}

std::string_view Url::hash() const {
  const auto f = fragment();
  if (!f || f->empty()) return {};
  return std::string_view(href_).substr(fragment_start_);
}

void Url::set_path(std::string_view path) {
  // A URL with an opaque path keeps it.
  if (opaque_path_) return;
  // parse_into clears the record's path for this state, so the new text replaces the path instead
  // of extending it.
  UrlParser::parse_into(*this, path, UrlParser::State::kPathStart);
}

void Url::set_query(std::optional<std::string_view> query) {
  if (!query) {
    // A record round trip drops the query and rebuilds href_ with fresh offsets.
    UrlRecord r = UrlParser::to_record(*this);
    r.query.reset();
    *this = UrlParser::from_record(r);
    return;
  }
  // parse_into starts this state from an empty query, so the value replaces the old one; an empty
  // value leaves a bare "?".
  UrlParser::parse_into(*this, *query, UrlParser::State::kQuery);
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
  if (!fragment) {
    UrlRecord r = UrlParser::to_record(*this);
    r.fragment.reset();
    *this = UrlParser::from_record(r);
    return;
  }
  UrlParser::parse_into(*this, *fragment, UrlParser::State::kFragment);
}

void Url::set_search(std::string_view value) {
  // "" removes the query; otherwise one leading "?" is dropped.
  if (value.empty()) return set_query(std::nullopt);
  if (value.front() == '?') value.remove_prefix(1);
  set_query(value);
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) return set_fragment(std::nullopt);
  if (value.front() == '#') value.remove_prefix(1);
  set_fragment(value);
}

void Url::set_protocol(std::string_view value) {
  // The added ":" makes the scheme state take the buffer as the scheme; the state returns at the
  // first ":", so "https:" works too and the second ":" is never read.
  std::string input(value);
  input.push_back(':');
  UrlParser::parse_into(*this, input, UrlParser::State::kSchemeStart);
}

void Url::set_username(std::string_view value) { UrlParser::set_username(*this, value); }

void Url::set_password(std::string_view value) { UrlParser::set_password(*this, value); }

void Url::set_host(std::string_view value) {
  // On a URL with an opaque path the host cannot change, and the call does nothing.
  if (opaque_path_) return;
  UrlParser::parse_into(*this, value, UrlParser::State::kHost);
}

void Url::set_hostname(std::string_view value) {
  if (opaque_path_) return;
  UrlParser::parse_into(*this, value, UrlParser::State::kHostname);
}

// UrlParser handles both the empty value and URLs that cannot carry a port.
void Url::set_port(std::string_view value) { UrlParser::set_port(*this, value); }

}  // namespace zanvo::base
