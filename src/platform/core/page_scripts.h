// The facilities' page scripts, compiled into the program from
// src/platform/facilities/<facility>/*.js; a script's name is its file name without ".js".
#pragma once

#include <string_view>

namespace zanvo::platform {

// The text of the page script `name` ("opener", "notification", "dialog"); empty when there
// is no such script. Each script expects the page-command bridge, window.__ZANVO_IPC__, whose
// invoke(cmd, args) returns a promise settled by the native answer.
std::string_view page_script(std::string_view name);

}  // namespace zanvo::platform
