#include "platform/gtk/app_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <span>

#include "base/diag.h"
#include "platform/glib/gobject_ptr.h"

namespace zanvo::platform::gtk {

// The PNG file's bytes, generated into the build from the bundle's 128-pixel icon.
std::span<const unsigned char> app_icon_png();

GdkPixbuf* new_app_icon() {
  const std::span<const unsigned char> png = app_icon_png();
  GErrorSlot error;
  GObjectPtr<GdkPixbufLoader> loader{gdk_pixbuf_loader_new_with_type("png", error.out())};
  if (loader == nullptr) {
    base::diag("the application's icon cannot be shown, no PNG decoder: " +
               error.message("unknown"));
    return nullptr;
  }
  const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), error.out());
  // Closed on every path (a loader left open complains when it is freed); after a failed write
  // the close only tidies up, and the write's error is the one reported.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? error.out() : nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!written || !closed || pixbuf == nullptr) {
    base::diag("the application's icon cannot be shown, it does not decode: " +
               error.message("no image"));
    return nullptr;
  }
  return GDK_PIXBUF(g_object_ref(pixbuf));
}

}  // namespace zanvo::platform::gtk
