// Where a page's command call comes from, judged by the calling page's address.
#pragma once

#include <string_view>

namespace zanvo::platform::gtk {

// True for content the platform serves itself: its internal schemes, and http or https
// addresses on its local host name. An unparsable address is not local.
bool is_local_content(std::string_view page_url);

}  // namespace zanvo::platform::gtk
