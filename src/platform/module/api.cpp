// The platform API's functions whose work lies in the desktop module: each is defined here
// once and goes through the module's table.
#include "platform/http.h"
#include "platform/module/desktop_module.h"
#include "platform/updater/install.h"

namespace zanvo::platform {

namespace http {

Outcome send(const Request& request) { return module::desktop().send(request); }

std::string reason_phrase(long status) { return module::desktop().reason_phrase(status); }

}  // namespace http

namespace updater {

base::Result<void> install_bundle(std::string_view archive, const InstallPaths& paths,
                                  const InstallSystem& system) {
  return module::desktop().install_bundle(archive, paths, system);
}

InstallSystem InstallSystem::real() { return module::desktop().install_system(); }

}  // namespace updater

}  // namespace zanvo::platform
