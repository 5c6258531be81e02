// Desktop notifications through the freedesktop notification service on the session bus.
#pragma once

#include <functional>

#include "base/result.h"
#include "platform/backend/backend.h"

namespace zanvo::platform::gtk {

// At most this many notifications wait for the service's answer at once; more fail at once.
inline constexpr int kMaxOutstandingNotifications = 32;

// Sends one notification without waiting for the service. `done` gets the outcome on the
// main loop once the service answers, or gives up after a short while; it gets a failure
// at once when there is no session bus, or when too many calls are still unanswered.
void send_desktop_notification_async(const Notification& notification,
                                     std::function<void(base::Result<void>)> done);

// The same without a listener: fails only at once; a later failure is a diagnostic line.
base::Result<void> send_desktop_notification(const Notification& notification);

}  // namespace zanvo::platform::gtk
