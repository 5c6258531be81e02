// The desktop module's table, written once: entry.cpp (the module) and linked.cpp (a static
// link, for the tests and benchmarks) both build it here, each entry set by its name, so the
// two cannot list the same functions in different orders.
#pragma once

#include "platform/module/desktop_module.h"
#include "platform/net/http_client.h"

namespace zanvo::platform::module {

// The table of the module's parts; only the backend differs between the two links.
constexpr DesktopModule make_table(std::unique_ptr<Backend> (*make_backend)()) {
  return DesktopModule{
      .size = sizeof(DesktopModule),
      .make_backend = make_backend,
      .send = &net::send,
      .reason_phrase = &net::reason_phrase,
      .install_bundle = &updater::installer::install_bundle,
      .install_system = &updater::installer::real_system,
  };
}

}  // namespace zanvo::platform::module
