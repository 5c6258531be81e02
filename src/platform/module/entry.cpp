// The desktop module's one exported symbol: the table of what the executable calls in it.
#include "platform/gtk/gtk_backend.h"
#include "platform/module/table.h"

namespace zanvo::platform::module {
namespace {

std::unique_ptr<Backend> make_backend() { return std::make_unique<gtk::GtkBackend>(); }

constexpr DesktopModule kTable = make_table(&make_backend);

}  // namespace
}  // namespace zanvo::platform::module

extern "C" __attribute__((visibility("default"))) const zanvo::platform::module::DesktopModule*
zanvo_desktop_module() {
  return &zanvo::platform::module::kTable;
}
