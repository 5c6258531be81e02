// A reference to the application that does not keep it alive, for work that may outlive it:
// the single-instance listener waits for the whole run on a thread of the core's own runtime,
// which a strong reference would keep from ever ending.
#pragma once

#include <memory>
#include <optional>

#include "platform/app.h"

namespace zanvo::platform {

class WeakApp {
 public:
  // Threads: any.
  explicit WeakApp(const App& app);
  // The application while it still exists.
  // Threads: any.
  std::optional<App> lock() const;

 private:
  std::weak_ptr<AppCore> core_;
};

}  // namespace zanvo::platform
