#include "platform/webview/page_origin.h"

#include "base/url.h"
#include "platform/internal_urls.h"

namespace zanvo::platform::webview {

bool is_local_content(std::string_view page_url) {
  std::optional<base::Url> url = base::Url::parse(page_url);
  return url && url->scheme() == kAppScheme;
}

bool serves_nothing(const base::Url& url) {
  std::string_view scheme = url.scheme();
  if (scheme == kFileScheme) return true;
  if (scheme != "http" && scheme != "https") return false;
  const auto host = url.host();
  return host && *host == kLocalHost;
}

}  // namespace zanvo::platform::webview
