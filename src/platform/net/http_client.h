// The HTTP client on libcurl: what http::send and http::reason_phrase (platform/http.h) do. It
// lives in the desktop module under these names of its own; the API's functions reach it
// through the module's table (module/desktop_module.h), so that no name is defined on both
// sides of the boundary.
#pragma once

#include <string>

#include "platform/http.h"

namespace zanvo::platform::net {

http::Outcome send(const http::Request& request);
std::string reason_phrase(long status);

}  // namespace zanvo::platform::net
