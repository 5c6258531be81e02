// Desktop notifications through the freedesktop notification service on the session bus.
#pragma once

#include "base/result.h"
#include "platform/backend.h"

namespace zanvo::platform::gtk {

// At most this many notifications wait for the service's answer at once; more fail at once.
inline constexpr int kMaxOutstandingNotifications = 32;

// Sends one notification without waiting for the service: the call is answered, or given
// up after a short while, on the main loop, and a failure then is a diagnostic line. Fails
// at once when there is no session bus, or when too many calls are still unanswered.
base::Result<void> send_desktop_notification(const Notification& notification);

}  // namespace zanvo::platform::gtk
