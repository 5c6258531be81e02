// The desktop module's one exported symbol: the table of what the executable calls in it.
#include "platform/app.h"
#include "platform/module/desktop_module.h"

namespace {

const zanvo::platform::module::DesktopModule kTable{
    sizeof(zanvo::platform::module::DesktopModule),
    &zanvo::platform::default_backend,
    &zanvo::platform::http::send,
    &zanvo::platform::http::reason_phrase,
    &zanvo::platform::updater::install_bundle,
    &zanvo::platform::updater::InstallSystem::real,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const zanvo::platform::module::DesktopModule*
zanvo_desktop_module() {
  return &kTable;
}
