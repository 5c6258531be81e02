// The one window, labelled "main": every part of the program finds it by this label and
// does nothing when it is absent.
#pragma once

#include "platform/app.h"

namespace zanvo::firstparty {

inline constexpr const char* kMainWindow = "main";

// Un-minimizes, shows and focuses the main window, ignoring every failure. Any thread.
void show_main_window(const platform::App& app);

}  // namespace zanvo::firstparty
