#include "base/url_pattern.h"

#include <algorithm>

namespace zanvo::base {
namespace {

// Characters with a meaning in pattern syntax (groups, names, modifiers, escapes) or that
// would bring in components this matcher does not handle (port, credentials, query, hash).
constexpr std::string_view kAuthoritySyntax = "*:(){}?+\\[]@#";
constexpr std::string_view kPathSyntax = "*:(){}?+\\#";

Error unsupported(std::string_view pattern, std::string_view why) {
  return error("unsupported URL pattern: " + std::string(pattern) + " (" + std::string(why) + ")");
}

bool has_any(std::string_view text, std::string_view chars) {
  return text.find_first_of(chars) != std::string_view::npos;
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view pattern) {
  // scheme "://" authority path
  const std::size_t sep = pattern.find("://");
  if (sep == std::string_view::npos || sep == 0) {
    return unsupported(pattern, "expected scheme://host/path");
  }
  const std::string_view scheme = pattern.substr(0, sep);
  const std::string_view rest = pattern.substr(sep + 3);
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);

  if (has_any(scheme, kAuthoritySyntax) || has_any(scheme, "/")) {
    return unsupported(pattern, "the scheme must be literal");
  }
  if (authority.empty() || has_any(authority, kAuthoritySyntax)) {
    return unsupported(pattern, "the host must be literal, without port or credentials");
  }
  // Only a trailing "*" may appear in the path.
  const bool wildcard = !path.empty() && path.back() == '*';
  const std::string_view literal_path = wildcard ? path.substr(0, path.size() - 1) : path;
  if (has_any(literal_path, kPathSyntax)) {
    return unsupported(pattern, "the path must be literal, with at most a trailing *");
  }

  // Canonicalize scheme, host and path as the URL parser would for an address.
  const std::string base_text = std::string(scheme) + "://" + std::string(authority);
  const auto base_url = Url::parse(base_text + std::string(literal_path));
  if (!base_url || !base_url->host() || base_url->host()->empty() || base_url->port() ||
      base_url->has_opaque_path()) {
    return unsupported(pattern, "not a valid scheme://host/path");
  }

  UrlPattern compiled;
  compiled.text_ = std::string(pattern);
  compiled.scheme_ = std::string(base_url->scheme());
  compiled.hostname_ = std::string(*base_url->host());
  // A path left open, empty or "/" matches any path.
  if (path.empty() || path == "/") {
    compiled.path_wildcard_ = true;
  } else {
    compiled.path_prefix_ = std::string(base_url->path());
    compiled.path_wildcard_ = wildcard;
  }
  return compiled;
}

bool UrlPattern::matches(const Url& url) const {
  // Scheme and host are compared exactly: no subdomain or suffix match.
  if (url.scheme() != scheme_) return false;
  const auto host = url.host();
  if (!host || *host != hostname_) return false;
  // The pattern names no port, so an address must have none (a default port was dropped).
  if (url.port()) return false;
  const std::string_view path = url.path();
  if (path_wildcard_) return path.starts_with(path_prefix_);
  return path == path_prefix_;
}

}  // namespace zanvo::base
