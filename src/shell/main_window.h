// The one window, labelled "main": its creation at start-up and bringing it forward.
#pragma once

#include "base/result.h"
#include "platform/app.h"

namespace zanvo::shell {

inline constexpr const char* kMainWindow = "main";

// The setup hook: records the start page, builds the window with the page global and the
// link policy, connects deep links and starts the silent update check. An error is fatal.
base::Result<void> setup_main_window(platform::App& app);

// Un-minimizes, shows and focuses the main window, ignoring every failure. Any thread.
void show_main_window(const platform::App& app);

}  // namespace zanvo::shell
