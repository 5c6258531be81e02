// A window's operations (what the program asks of it) and its events (what the desktop
// reports of it).
#include <algorithm>
#include <cstdint>

#include "platform/backend/backend_core.h"
#include "platform/gtk/window_internal.h"

namespace zanvo::platform::gtk {
namespace {

// Each handler returns FALSE, so the toolkit's own handling of the event still runs.
gboolean on_configure_event(GtkWidget* /*widget*/, GdkEventConfigure* event, gpointer data) {
  self_of(data)->on_configure(event->x, event->y, event->width, event->height);
  return FALSE;
}

gboolean on_window_state_event(GtkWidget* /*widget*/, GdkEventWindowState* event, gpointer data) {
  self_of(data)->on_state_changed(event->new_window_state);
  return FALSE;
}

gboolean on_delete_event(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
  self_of(data)->on_close_requested();
  return FALSE;  // closing goes ahead
}

void on_destroy(GtkWidget* /*widget*/, gpointer data) { self_of(data)->on_destroyed(); }

}  // namespace

// Every handler gets the window as its data; on_destroyed relies on this to disconnect them all by
// that pointer.
void connect_window_events(GtkWidget* window, WebWindow* self) {
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure_event), self);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state_event), self);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), self);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self);
}

base::Result<void> WebWindow::require_window() const {
  // on_destroyed clears both pointers together, so either being null means the widgets are gone.
  if (window_ == nullptr || web_view_ == nullptr) return base::error("the window is closed");
  return {};
}

int WebWindow::scale() const {
  // The toolkit's integer scale factor, kept at least 1 so the divisions below never divide by
  // zero; 1 once the window is gone.
  return window_ == nullptr ? 1 : std::max(1, gtk_widget_get_scale_factor(window_));
}

base::Result<void> WebWindow::navigate(const std::string& url) {
  if (auto ok = require_window(); !ok) return ok;
  // Until the start address has been answered, the page waits for it.
  if (std::optional<std::string> now = load_order_.navigate(url)) load_now(*now);
  return {};
}

void WebWindow::load_now(const std::string& url) {
  if (web_view_ == nullptr) return;
  // Recorded before the load starts, so the policy request the load triggers finds the address
  // among this side's own loads; the key is normalised so the two spellings compare equal.
  own_loads_.insert(normalized(url));
  webkit_web_view_load_uri(web_view_, url.c_str());
}

base::Result<void> WebWindow::reload() {
  if (auto ok = require_window(); !ok) return ok;
  // A reload of the current page counts as this side's own load too; with no page yet, only the
  // reload is asked.
  if (const char* uri = webkit_web_view_get_uri(web_view_)) own_loads_.insert(normalized(uri));
  webkit_web_view_reload(web_view_);
  return {};
}

base::Result<std::string> WebWindow::url() {
  if (auto ok = require_window(); !ok) return base::error_of(ok);
  const char* uri = webkit_web_view_get_uri(web_view_);
  // The view has no address before its first load.
  if (uri == nullptr) return base::error("the web view shows no page");
  return std::string(uri);
}

base::Result<void> WebWindow::unminimize() {
  if (auto ok = require_window(); !ok) return ok;
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}

base::Result<void> WebWindow::show() {
  if (auto ok = require_window(); !ok) return ok;
  gtk_widget_show(window_);
  return {};
}

base::Result<void> WebWindow::set_focus() {
  if (auto ok = require_window(); !ok) return ok;
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

base::Result<void> WebWindow::maximize() {
  if (auto ok = require_window(); !ok) return ok;
  gtk_window_maximize(GTK_WINDOW(window_));
  return {};
}

base::Result<void> WebWindow::set_fullscreen(bool on) {
  if (auto ok = require_window(); !ok) return ok;
  if (on) {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  }
  return {};
}

base::Result<void> WebWindow::set_decorations(bool on) {
  if (auto ok = require_window(); !ok) return ok;
  gtk_window_set_decorated(GTK_WINDOW(window_), on);
  return {};
}

base::Result<void> WebWindow::set_position(PhysicalPosition position) {
  if (auto ok = require_window(); !ok) return ok;
  // Physical pixels become logical ones by integer division: x = 1001 at scale 2 moves to 500.
  gtk_window_move(GTK_WINDOW(window_), position.x / scale(), position.y / scale());
  return {};
}

base::Result<void> WebWindow::set_size(PhysicalSize size) {
  if (auto ok = require_window(); !ok) return ok;
  if (size.width == 0 || size.height == 0) return base::error("a window size must not be zero");
  auto factor = static_cast<std::uint32_t>(scale());
  // Dividing can reach zero for small sizes, so each side is kept at least 1: a width of 1 at
  // scale 2 becomes 1, not 0.
  gtk_window_resize(GTK_WINDOW(window_), static_cast<gint>(std::max(1u, size.width / factor)),
                    static_cast<gint>(std::max(1u, size.height / factor)));
  return {};
}

base::Result<void> WebWindow::close() {
  if (auto ok = require_window(); !ok) return ok;
  gtk_window_close(GTK_WINDOW(window_));
  return {};
}

base::Result<bool> WebWindow::is_maximized() {
  if (auto ok = require_window(); !ok) return base::error_of(ok);
  return gtk_window_is_maximized(GTK_WINDOW(window_)) != FALSE;
}

base::Result<bool> WebWindow::is_minimized() {
  if (auto ok = require_window(); !ok) return base::error_of(ok);
  // Read from the flags of the last state event, not from the toolkit; false until the first such
  // event arrives.
  return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

base::Result<bool> WebWindow::is_fullscreen() {
  if (auto ok = require_window(); !ok) return base::error_of(ok);
  return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

base::Result<bool> WebWindow::is_decorated() {
  if (auto ok = require_window(); !ok) return base::error_of(ok);
  return gtk_window_get_decorated(GTK_WINDOW(window_)) != FALSE;
}

base::Result<bool> WebWindow::is_visible() {
  if (auto ok = require_window(); !ok) return base::error_of(ok);
  return gtk_widget_get_visible(window_) != FALSE;
}

base::Result<PhysicalSize> WebWindow::inner_size() {
  if (auto ok = require_window(); !ok) return base::error_of(ok);
  gint width = 0;
  gint height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  // Logical size times the scale gives physical pixels: 800 x 600 at scale 2 reports 1600 x 1200;
  // negative values become 0.
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale())),
                      static_cast<std::uint32_t>(std::max(0, height * scale()))};
}

base::Result<PhysicalPosition> WebWindow::outer_position() {
  if (auto ok = require_window(); !ok) return base::error_of(ok);
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  // Before the window is realised it has no GdkWindow, so the toolkit's own notion of its position
  // is used; afterwards the frame extents give the position including decorations.
  if (gdk_window == nullptr) {
    gint x = 0;
    gint y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return PhysicalPosition{x * scale(), y * scale()};
  }
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  return PhysicalPosition{frame.x * scale(), frame.y * scale()};
}

std::vector<Monitor> WebWindow::monitors() {
  // Works after the window is closed by using the default display; with no display at all the list
  // is empty.
  GdkDisplay* display =
      window_ != nullptr ? gtk_widget_get_display(window_) : gdk_display_get_default();
  std::vector<Monitor> out;
  if (display == nullptr) return out;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    // Each monitor uses its own scale factor, not the window's: geometry 1920 x 1080 at factor 2
    // is reported as 3840 x 2160.
    int factor = std::max(1, gdk_monitor_get_scale_factor(monitor));
    out.push_back({{area.x * factor, area.y * factor},
                   {static_cast<std::uint32_t>(std::max(0, area.width * factor)),
                    static_cast<std::uint32_t>(std::max(0, area.height * factor))}});
  }
  return out;
}

// --- Events ---

void WebWindow::on_configure(int x, int y, int width, int height) {
  PhysicalPosition position{x * scale(), y * scale()};
  PhysicalSize size{static_cast<std::uint32_t>(std::max(0, width * scale())),
                    static_cast<std::uint32_t>(std::max(0, height * scale()))};
  // Events go out only on a change; the first configure event has nothing to compare with, so it
  // emits both moved and resized.
  bool moved =
      !last_position_ || last_position_->x != position.x || last_position_->y != position.y;
  bool resized =
      !last_size_ || last_size_->width != size.width || last_size_->height != size.height;
  last_position_ = position;
  last_size_ = size;
  if (moved) emit(WindowEvent::kMoved);
  if (resized) emit(WindowEvent::kResized);
}

void WebWindow::on_state_changed(unsigned new_state) {
  // Stored before the event goes out, so listeners that ask is_minimized or is_fullscreen see the
  // new state.
  state_ = new_state;
  emit(WindowEvent::kStateChanged);
}

void WebWindow::on_close_requested() { emit(WindowEvent::kCloseRequested); }

void WebWindow::on_destroyed() {
  // The widgets are going away: forget them before anyone can reach them again.
  if (content_ != nullptr) g_signal_handlers_disconnect_by_data(content_, this);
  if (web_view_ != nullptr) g_signal_handlers_disconnect_by_data(web_view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  // From here on require_window fails, so every operation returns the closed-window error.
  window_ = nullptr;
  web_view_ = nullptr;
  emit(WindowEvent::kDestroyed);
  // Last: the core may drop its reference to this window here.
  std::string label = this->label();
  BackendCore& core = core_;
  core.window_destroyed(label);
}

}  // namespace zanvo::platform::gtk
