// What the core, the facilities, the backends and the tests reach behind the API's handles:
// the core behind an App, the backend window behind a Window, and a Builder on a given
// backend and executor. The program never includes this.
#pragma once

#include <functional>
#include <memory>

#include "platform/app.h"
#include "platform/window.h"

namespace zanvo::platform {

class Executor;

class CoreAccess {
 public:
  static AppCore& core(const App& app) { return *app.core_; }
  static const std::shared_ptr<AppCore>& shared_core(const App& app) { return app.core_; }
  static App app(std::shared_ptr<AppCore> core) { return App(std::move(core)); }

  static WindowImpl& impl(const Window& window) { return *window.impl_; }
  static Window window(std::shared_ptr<WindowImpl> impl) { return Window(std::move(impl)); }

  // A builder on `backend`, running spawned tasks through `executor` (null: the runtime). The
  // core takes the backend where it makes one: at the end of the build.
  static Builder builder(std::unique_ptr<Backend> backend,
                         std::shared_ptr<Executor> executor = nullptr) {
    auto held = std::make_shared<std::unique_ptr<Backend>>(std::move(backend));
    return builder([held] { return std::move(*held); }, std::move(executor));
  }
  // A builder that calls `make_backend` when the core makes its backend.
  static Builder builder(std::function<std::unique_ptr<Backend>()> make_backend,
                         std::shared_ptr<Executor> executor = nullptr) {
    return Builder(std::move(make_backend), std::move(executor));
  }
};

}  // namespace zanvo::platform
