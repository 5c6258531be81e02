// What the unit tests reach behind the API's handles: the core of an application, and a
// builder on a backend and executor of the test's choice. Test code only: the product's
// backends get the interfaces of src/platform/backend/ instead, and facilities those and
// a few small headers of the core (weak_app.h, page_scripts.h, process_info.h).
#pragma once

#include <memory>

#include "platform/app.h"
#include "platform/core/access.h"
#include "platform/core/core.h"

namespace zanvo::testing {

inline platform::AppCore& core_of(const platform::App& app) {
  return platform::CoreAccess::core(app);
}

// A builder on `make_backend`, running spawned tasks through `executor` (null: the runtime).
inline platform::Builder builder_on(platform::BackendFactory make_backend,
                                    std::shared_ptr<platform::Executor> executor = nullptr) {
  return platform::CoreAccess::builder(std::move(make_backend), std::move(executor));
}

// A builder on `backend`; the core takes it where it makes its backend, at the end of the
// build.
inline platform::Builder builder_on(std::unique_ptr<platform::Backend> backend,
                                    std::shared_ptr<platform::Executor> executor = nullptr) {
  auto held = std::make_shared<std::unique_ptr<platform::Backend>>(std::move(backend));
  return builder_on([held] { return std::move(*held); }, std::move(executor));
}

}  // namespace zanvo::testing
