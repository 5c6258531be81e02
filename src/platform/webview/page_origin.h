// Where a page comes from, judged by its address.
#pragma once

#include <string_view>

namespace zanvo::base {
class Url;
}

namespace zanvo::platform::webview {

// True for content the platform serves itself: its built-in content scheme. Nothing that
// comes over the network is local, not even from the local host name, which this platform
// never serves. An unparsable address is not local.
bool is_local_content(std::string_view page_url);

// True for addresses under the platform's own names that it serves nothing at: http or
// https on its local host name (any port), and its file scheme. A load of one would reach
// whatever listens on the loopback, or end on an empty page.
bool serves_nothing(const base::Url& url);

}  // namespace zanvo::platform::webview
