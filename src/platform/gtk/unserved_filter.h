// A content rule for the web view: no load of any kind (page, frame, script, image, fetch,
// socket) goes to the platform's local host name, which this platform never serves, so a
// request there can only reach whatever listens on the loopback.
#pragma once

#include <functional>
#include <string>

typedef struct _WebKitUserContentFilter WebKitUserContentFilter;  // NOLINT: toolkit declaration

namespace zanvo::platform::gtk {

// The rule list, in the web engine's content-blocker format.
std::string unserved_rule_source();

// Compiles the rule list once per process (kept under `storage_dir`) and hands the filter
// to `ready` on the main loop; nullptr when it could not be compiled.
void with_unserved_filter(const std::string& storage_dir,
                          std::function<void(WebKitUserContentFilter*)> ready);

}  // namespace zanvo::platform::gtk
