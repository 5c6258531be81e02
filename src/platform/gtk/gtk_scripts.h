// The backend's own page scripts, compiled in from src/platform/gtk/js/*.js:
// "bridge" (the page-command bridge), "frame_watch" and "frame_probe" (telling frames apart),
// "dialog_guard" (sealing a trusted frame's dialogs, print and chooser passes) and
// "input_watch" (the user's input and the activation of file and colour inputs, per frame).
#pragma once

#include <string_view>

namespace zanvo::platform::gtk {

std::string_view gtk_script(std::string_view name);

}  // namespace zanvo::platform::gtk
