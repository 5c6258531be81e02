/*
 * Classifies a page address by its scheme and host; an address that fails to parse yields false.
 */
#include "platform/gtk/page_origin.h"

#include "base/url.h"
#include "platform/internal_urls.h"

namespace zanvo::platform::gtk {

bool is_local_content(std::string_view page_url) {
  std::optional<base::Url> url = base::Url::parse(page_url);
  if (!url) return false;
  std::string_view scheme = url->scheme();
  if (scheme == kAppScheme || scheme == kFileScheme) return true;
  // Web schemes count as local only when the host equals the local host name exactly.
  if (scheme == "http" || scheme == "https") return url->host() == std::string_view(kLocalHost);
  return false;
}

}  // namespace zanvo::platform::gtk
