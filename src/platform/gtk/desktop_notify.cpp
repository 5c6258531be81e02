#include "platform/gtk/desktop_notify.h"

#include <gio/gio.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/diag.h"
#include "platform/glib/gobject_ptr.h"

namespace zanvo::platform::gtk {
namespace {

constexpr int kCallTimeoutMs = 1500;

// Calls sent and not yet answered. The service answers on the main loop, so a slow or hung
// service holds at most this many calls, and the window never waits for any of them.
std::atomic<int> outstanding{0};

// Without a session bus address GIO may try to start a bus (X11 autolaunch), which can take
// long; a desktop session always sets one of these.
bool session_bus_known() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::string socket = std::string(runtime) + "/bus";
  return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS) != FALSE;
}

// The bus refuses text that is not UTF-8; invalid bytes become replacement characters.
std::string valid_utf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  GCharsPtr fixed{g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()))};
  return fixed.get();
}

using Done = std::function<void(base::Result<void>)>;

void on_notify_answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  GErrorSlot error;
  GVariantPtr reply{g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out())};
  --outstanding;
  if (reply) {
    (*done)({});
  } else {
    (*done)(base::error("notification not shown: " + error.message("unknown")));
  }
}

}  // namespace

base::Result<void> send_desktop_notification(const Notification& notification) {
  // A refusal comes back before the call returns; the service's own answer comes later and
  // is then only a diagnostic line.
  auto returned = std::make_shared<bool>(false);
  auto refused = std::make_shared<std::optional<std::string>>();
  send_desktop_notification_async(notification, [returned, refused](base::Result<void> shown) {
    if (shown) return;
    if (*returned) {
      base::diag(shown.error());
    } else {
      *refused = shown.error();
    }
  });
  *returned = true;
  if (*refused) return base::error(**refused);
  return {};
}

void send_desktop_notification_async(const Notification& notification,
                                     std::function<void(base::Result<void>)> done) {
  if (outstanding.load() >= kMaxOutstandingNotifications) {
    return done(base::error("too many notifications waiting for the desktop"));
  }
  if (!session_bus_known()) return done(base::error("no session bus for desktop notifications"));
  GErrorSlot error;
  GObjectPtr<GDBusConnection> bus{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out())};
  if (!bus) return done(base::error("no session bus: " + error.message("unknown")));

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  std::string icon = valid_utf8(notification.icon);
  std::string title = valid_utf8(notification.title);
  std::string body = valid_utf8(notification.body);
  std::string app_name = valid_utf8(notification.app_name);
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, icon.c_str(),
                                       title.c_str(), body.c_str(), &actions, &hints, -1);
  ++outstanding;
  g_dbus_connection_call(bus.get(), "org.freedesktop.Notifications",
                         "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                         "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                         kCallTimeoutMs, nullptr, on_notify_answered, new Done(std::move(done)));
  // The call keeps its own reference to the bus.
}

}  // namespace zanvo::platform::gtk
