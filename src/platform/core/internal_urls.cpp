/*
 * Sorts an address by its scheme, and for http and https by its host, into one of three OwnAddress
 * kinds.
 */
#include "platform/internal_urls.h"

#include "base/url.h"

namespace zanvo::platform {

OwnAddress own_address(const base::Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme == kAppScheme) return OwnAddress::kBuiltIn;
  if (scheme == kFileScheme) return OwnAddress::kUnserved;
  if (scheme != "http" && scheme != "https") return OwnAddress::kNone;
  const auto host = url.host();
  return host && *host == kLocalHost ? OwnAddress::kUnserved : OwnAddress::kNone;
}

}  // namespace zanvo::platform
