// An application on the fake backend, built from the real built-in configuration.
#pragma once

#include <functional>
#include <memory>

#include "platform/app.h"
#include "support/fake_backend.h"

namespace zanvo::testing {

struct TestApp {
  FakeBackend* backend = nullptr;  // owned by the application
  // Where the application's spawned tasks wait for the test.
  std::shared_ptr<RecordingExecutor> executor;
  std::optional<platform::App> app;

  // `configure` registers facilities, state and handlers before the build.
  static TestApp make(const std::function<void(platform::Builder&)>& configure = {});
  // The same with a configuration the test adjusts first.
  static TestApp make_with(config::AppConfig config,
                           const std::function<void(platform::Builder&)>& configure = {});
};

}  // namespace zanvo::testing
