// The boundary between the executable and the desktop module (the GTK/WebKit backend, the
// HTTP client and the update installer). Both are built from one tree at one time, so the
// table is plain C++; its size guards against a module left over from another build.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/core/backend.h"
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

// The loaded module's table; loads it on first use (any thread). Fatal when it cannot be
// loaded: the program cannot run without its window.
const DesktopModule& desktop();

}  // namespace zanvo::platform::module
