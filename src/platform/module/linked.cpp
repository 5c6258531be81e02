// The desktop module's table in a static link (the tests, the benchmarks), which holds the
// network part and the installer itself. It brings no backend: such a link makes its own.
#include "platform/app.h"
#include "platform/module/table.h"

namespace zanvo::platform::module {
namespace {

std::unique_ptr<Backend> no_backend() {
  fatal("[Zanvo] this build has no desktop backend; it makes its own");
}

constexpr DesktopModule kLinked = make_table(&no_backend);

}  // namespace

const DesktopModule& desktop() { return kLinked; }

}  // namespace zanvo::platform::module
