// The application's own icon, for the places where the desktop shows the program itself (the
// About panel). It is built into the program, so a copy run from a build folder or an unpacked
// release has it without any icon installed on the desktop.
#pragma once

typedef struct _GdkPixbuf GdkPixbuf;  // NOLINT: toolkit declaration

namespace zanvo::platform::gtk {

// A new reference to the icon at 128 by 128 pixels, or nullptr if it cannot be decoded.
GdkPixbuf* new_app_icon();

}  // namespace zanvo::platform::gtk
