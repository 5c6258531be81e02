// The setup hook that creates the main window at start-up.
#pragma once

#include "base/result.h"
#include "platform/app.h"

namespace zanvo::shell {

// The setup hook: records the start page, builds the window with the page global and the
// link policy, connects deep links and starts the silent update check. An error is fatal.
base::Result<void> setup_main_window(platform::App& app);

}  // namespace zanvo::shell
