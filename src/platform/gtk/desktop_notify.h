// Desktop notifications through the freedesktop notification service on the session bus.
#pragma once

#include "base/result.h"
#include "platform/backend.h"

namespace zanvo::platform::gtk {

// Sends one notification; waits at most a short while for the service's answer, so a missing
// or stuck service cannot freeze the caller. Fails when there is no session bus or service.
base::Result<void> send_desktop_notification(const Notification& notification);

}  // namespace zanvo::platform::gtk
