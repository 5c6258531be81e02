// The desktop module's one exported symbol: the table of what the executable calls in it.
#include "platform/gtk/gtk_backend.h"
#include "platform/module/desktop_module.h"
#include "platform/net/http_client.h"

namespace {

std::unique_ptr<zanvo::platform::Backend> make_backend() {
  return std::make_unique<zanvo::platform::gtk::GtkBackend>();
}

const zanvo::platform::module::DesktopModule kTable{
    sizeof(zanvo::platform::module::DesktopModule),
    &make_backend,
    &zanvo::platform::net::send,
    &zanvo::platform::net::reason_phrase,
    &zanvo::platform::updater::installer::install_bundle,
    &zanvo::platform::updater::installer::real_system,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const zanvo::platform::module::DesktopModule*
zanvo_desktop_module() {
  return &kTable;
}
