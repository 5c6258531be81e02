// Desktop notifications, for the notification facility: the one call of the backend that a
// facility makes itself.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"
#include "platform/app.h"

namespace zanvo::platform {

// A desktop notification as the notification facility hands it over.
struct Notification {
  std::string title;
  std::string body;
  std::string icon;
  std::string app_name;  // the application's name, as the desktop shows it
};

// Shows `notification` through the application's backend.
// Threads: the main thread.
base::Result<void> notify(const App& app, const Notification& notification);
// The same, with the outcome handed to `done` (on the main thread) once the desktop has
// answered.
// Threads: the main thread.
void notify_async(const App& app, const Notification& notification,
                  std::function<void(base::Result<void>)> done);

}  // namespace zanvo::platform
