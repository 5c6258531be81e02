// The core's own door behind the API's handles: the core behind an App, the backend window
// and the core behind a Window, and a Builder on a given backend factory and executor. Only
// the core's own files include this (tools/check_layers.py holds them to it), and the unit
// tests through tests/support/core_access.h; backends get the interfaces of
// src/platform/backend/ instead, and facilities those and weak_app.h.
#pragma once

#include <functional>
#include <memory>

#include "platform/app.h"
#include "platform/backend/backend.h"
#include "platform/window.h"

namespace zanvo::platform {

class Executor;

class CoreAccess {
 public:
  static AppCore& core(const App& app) { return *app.core_; }
  static const std::shared_ptr<AppCore>& shared_core(const App& app) { return app.core_; }
  static App app(std::shared_ptr<AppCore> core) { return App(std::move(core)); }

  static WindowImpl& impl(const Window& window) { return *window.impl_; }
  static Window window(std::shared_ptr<WindowImpl> impl, std::weak_ptr<AppCore> core) {
    return Window(std::move(impl), std::move(core));
  }

  // A builder that calls `make_backend` when the core makes its backend, running spawned
  // tasks through `executor` (null: the runtime).
  static Builder builder(BackendFactory make_backend,
                         std::shared_ptr<Executor> executor = nullptr) {
    return Builder(std::move(make_backend), std::move(executor));
  }
};

}  // namespace zanvo::platform
