/*
 * Classifies a page's address through own_address, either as built-in content or as one of the
 * platform's names that serve nothing.
 */
#include "platform/webview/page_origin.h"

#include "base/url.h"
#include "platform/internal_urls.h"

namespace zanvo::platform::webview {

bool is_local_content(std::string_view page_url) {
  std::optional<base::Url> url = base::Url::parse(page_url);
  return url && own_address(*url) == OwnAddress::kBuiltIn;
}

bool serves_nothing(const base::Url& url) { return own_address(url) == OwnAddress::kUnserved; }

}  // namespace zanvo::platform::webview
