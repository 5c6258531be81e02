/*
 * Builds a TestApp on a FakeBackend and a RecordingExecutor. Tests keep pointers to both after the
 * application takes the backend.
 */
#include "support/test_app.h"

#include <gtest/gtest.h>

#include "support/core_access.h"

namespace zanvo::testing {

TestApp TestApp::make(const std::function<void(platform::Builder&)>& configure) {
  auto config = config::build_app_config(config::EmbeddedAssets::built_in());
  if (!config) {
    ADD_FAILURE() << "the built-in configuration does not build: " << config.error();
    // Aborts after recording the failure, since no test can go on without an application.
    std::abort();
  }
  return make_with(std::move(config.value()), configure);
}

TestApp TestApp::make_with(config::AppConfig config,
                           const std::function<void(platform::Builder&)>& configure) {
  auto backend = std::make_unique<FakeBackend>();
  TestApp result;
  // The raw pointer is taken before the unique_ptr moves into the builder; afterwards the
  // application owns the backend.
  result.backend = backend.get();
  result.executor = std::make_shared<RecordingExecutor>();
  platform::Builder builder = builder_on(std::move(backend), result.executor);
  // `configure` runs before build, while registrations are still possible.
  if (configure) configure(builder);
  auto app = builder.build(std::move(config));
  if (!app) {
    ADD_FAILURE() << "the application does not build: " << app.error();
    std::abort();
  }
  result.app.emplace(app.value());
  return result;
}

}  // namespace zanvo::testing
