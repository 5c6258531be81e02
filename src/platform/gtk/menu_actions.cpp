// The menu's actions on a window: custom items go to the program, predefined items act on
// the window or its page, and About shows the toolkit's about dialog.
#include "platform/backend/backend_core.h"
#include "platform/glib/gobject_ptr.h"
#include "platform/gtk/app_icon.h"
#include "platform/gtk/menu_items.h"
#include "platform/gtk/window_internal.h"

namespace zanvo::platform::gtk {
namespace {

void on_about_response(GtkDialog* dialog, gint /*response*/, gpointer /*data*/) {
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void WebWindow::custom_item_chosen(const std::string& id) { core_.menu_event(id); }

void WebWindow::predefined_item_chosen(const MenuItem& item) {
  const PredefinedItem* predefined = predefined_item(item.kind);
  if (!predefined) return;
  if (predefined->effect == MenuEffect::kQuit) {
    core_.request_exit(0);
    return;
  }
  if (require_window().ok() == false) return;
  GtkWindow* window = GTK_WINDOW(window_);
  switch (predefined->effect) {
    case MenuEffect::kAbout:
      show_about(item);
      break;
    case MenuEffect::kIconify:
      gtk_window_iconify(window);
      break;
    case MenuEffect::kEditing:
      webkit_web_view_execute_editing_command(web_view_, predefined->editing_command);
      break;
    case MenuEffect::kToggleFullscreen:
      if (state_ & GDK_WINDOW_STATE_FULLSCREEN) {
        gtk_window_unfullscreen(window);
      } else {
        gtk_window_fullscreen(window);
      }
      break;
    case MenuEffect::kToggleMaximize:
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      break;
    case MenuEffect::kCloseWindow:
      gtk_window_close(window);
      break;
    case MenuEffect::kQuit:  // handled above, with or without a window
    case MenuEffect::kNone:  // no equivalent on this desktop; those items are shown disabled
      break;
  }
}

void WebWindow::show_about(const MenuItem& item) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  const config::Identity& identity = core_.config().identity;
  AboutMetadata meta = item.about.value_or(AboutMetadata{});
  gtk_about_dialog_set_program_name(about, meta.name.value_or(identity.product_name).c_str());
  gtk_about_dialog_set_version(about, meta.version.value_or(identity.version).c_str());
  if (meta.website) gtk_about_dialog_set_website(about, meta.website->c_str());
  // With no logo of its own the panel looks for a themed icon, which a copy that was never
  // installed does not have (the toolkit then draws its broken-image sign): the program's
  // own icon stands in.
  if (GObjectPtr<GdkPixbuf> logo{new_app_icon()}) gtk_about_dialog_set_logo(about, logo.get());
  gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(window_));
  g_signal_connect(dialog, "response", G_CALLBACK(on_about_response), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace zanvo::platform::gtk
