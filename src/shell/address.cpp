/*
 * Pure predicates over addresses: which are first-party https pages, which belong to the platform
 * itself, and whether a text holds any byte outside a narrow path-like set.
 */
#include "shell/address.h"

#include "platform/internal_urls.h"
#include "zanvo/build_settings.h"

namespace zanvo::shell {

bool is_our_page(const base::Url& url) {
  if (url.scheme() != "https") return false;
  // The parser has already dropped an explicit 443, so any port left is a foreign one.
  if (url.port().has_value()) return false;
  // Credentials in the address disqualify it even on a first-party host.
  if (!url.username().empty() || !url.password().empty()) return false;
  const auto host = url.host();
  if (!host) return false;
  return *host == settings::kAppHost || *host == settings::kCrmHost ||
         *host == settings::kAgencyHost;
}

bool is_internal_url(const base::Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme == "about" || scheme == "blob" || scheme == platform::kAppScheme ||
      scheme == platform::kFileScheme) {
    return true;
  }
  if (scheme == "http" || scheme == "https") {
    const auto host = url.host();
    // Any port on the local host name counts, since only the host is compared.
    return host && *host == platform::kLocalHost;
  }
  return false;
}

bool has_unsafe_chars(std::string_view text) {
  for (const char c : text) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '/' || c == '_';
    // Bytes are checked one at a time, so any non-ASCII byte counts as unsafe; an empty text has
    // none.
    if (!safe) return true;
  }
  return false;
}

}  // namespace zanvo::shell
