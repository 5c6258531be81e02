// The web engine's context and the folders where it keeps what pages store: website data
// (cookies, storage) in the user's data folder and the engine's caches in the user's cache
// folder, each in a folder named after the application.
#pragma once

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;  // NOLINT: toolkit declaration

namespace zanvo::platform::gtk {

// A new context whose website data lasts from one run to the next. Folders that cannot be
// written get a diagnostic line that names them (`product` names the program there): without
// a data folder the website data lives in memory for this run only; without a cache folder a
// private temporary one stands in until remove_stand_in_cache().
WebKitWebContext* new_web_context(const std::string& identifier, const std::string& product);

// The folder the context keeps its caches in (the stand-in one included).
std::string cache_folder(WebKitWebContext* context, const std::string& identifier);

// Removes the temporary cache folder, if one stood in; called once the main loop has ended.
void remove_stand_in_cache();

}  // namespace zanvo::platform::gtk
