// The boundary between the executable and the desktop module (the GTK/WebKit backend, the
// HTTP client and the update installer), both ways:
//
// - What the executable calls in the module: this table, the module's one exported symbol
//   (entry.map), built in one place (table.h). The module's functions have names of their
//   own (gtk::GtkBackend, net::send, installer::...), so no name is defined on both sides:
//   the API's functions (default_backend, http::send, http::reason_phrase,
//   updater::install_bundle, updater::InstallSystem::real) are defined once, in loader.cpp
//   and api.cpp, and go through the table.
// - What the module takes from the executable: what it calls of the names imports.list
//   allows (classes and functions as people name them). The build reads the linked module's
//   needs, refuses any name the list does not allow, and exports exactly those from the
//   executable (tools/check_module_boundary.py, which the tests also run on both binaries).
//
// Both are built from one tree at one time and share one C++ runtime (the system's), so the
// table is plain C++; its size guards against a module left over from another build.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/backend/backend.h"
#include "platform/http.h"
#include "platform/updater/install.h"

namespace zanvo::platform::module {

struct DesktopModule {
  std::size_t size = sizeof(DesktopModule);
  std::unique_ptr<Backend> (*make_backend)();
  http::Outcome (*send)(const http::Request& request);
  std::string (*reason_phrase)(long status);
  base::Result<void> (*install_bundle)(std::string_view archive, const updater::InstallPaths& paths,
                                       const updater::InstallSystem& system);
  updater::InstallSystem (*install_system)();
};

// The entry point's name in the module; it returns a pointer to the module's table.
inline constexpr const char* kEntryName = "zanvo_desktop_module";
// The module's file name, looked up beside the executable.
inline constexpr const char* kFileName = "libzanvo-desktop.so";

// The desktop module's table. In the executable the module is loaded in one place: by
// default_backend(), which the core calls once, on the main thread, at the end of
// Builder::build, after the single-instance claim (so a second launch never loads it); asking
// for the table before that ends the process. A static link (the tests, the benchmarks) holds
// the module's parts itself and answers with them (linked.cpp).
// Threads: any.
const DesktopModule& desktop();

}  // namespace zanvo::platform::module
