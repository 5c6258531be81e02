/*
 * Turns the program's Menu into a GTK menu bar, recursing through submenus. Each usable item is
 * wired to a MenuActions through a heap ItemBinding, which is freed with its signal handler. An
 * item's text and accelerator fall back to the predefined table when the item gives none.
 */
#include "platform/gtk/menu_bar.h"

#include <gtk/gtk.h>

#include "base/diag.h"
#include "platform/gtk/menu_items.h"
#include "platform/webview/accelerator.h"

namespace zanvo::platform::gtk {
namespace {

// Holds a copy of the item, so activation does not depend on the Menu outliving the bar; actions
// must outlive it.
struct ItemBinding {
  MenuActions* actions;
  MenuItem item;
};

// Custom items are reported by id. Every other kind passes the whole item, whose kind
// predefined_item_chosen looks up.
void on_item_activated(GtkMenuItem* /*widget*/, gpointer data) {
  auto* binding = static_cast<ItemBinding*>(data);
  if (binding->item.kind == MenuItem::Kind::kCustom) {
    binding->actions->custom_item_chosen(binding->item.id);
  } else {
    binding->actions->predefined_item_chosen(binding->item);
  }
}

void free_binding(gpointer data, GClosure* /*closure*/) { delete static_cast<ItemBinding*>(data); }

// An accelerator that does not parse, or whose key has no GDK name, is reported and skipped, and
// the item still works from a click. For example, "Ctrl+Shift+Z" sets the control and shift masks.
void add_accelerator(GtkWidget* widget, const std::string& text, GtkAccelGroup* group) {
  base::Result<webview::Accelerator> accel = webview::parse_accelerator(text);
  if (!accel) {
    base::diag("menu accelerator ignored: " + accel.error());
    return;
  }
  guint key = gdk_keyval_from_name(accel->key.c_str());
  if (key == GDK_KEY_VoidSymbol || key == 0) {
    base::diag("menu accelerator ignored: no key named " + accel->key);
    return;
  }
  unsigned mods = 0;
  if (accel->control) mods |= GDK_CONTROL_MASK;
  if (accel->shift) mods |= GDK_SHIFT_MASK;
  if (accel->alt) mods |= GDK_MOD1_MASK;
  if (accel->super) mods |= GDK_SUPER_MASK;
  gtk_widget_add_accelerator(widget, "activate", group, key, static_cast<GdkModifierType>(mods),
                             GTK_ACCEL_VISIBLE);
}

// Declared ahead because build_item and build_submenu call each other.
GtkWidget* build_item(const MenuItem& item, MenuActions& actions, GtkAccelGroup* group);

// Children are built whatever the header's state. A disabled header only makes the submenu
// unreachable.
GtkWidget* build_submenu(const MenuItem& item, MenuActions& actions, GtkAccelGroup* group) {
  GtkWidget* header = gtk_menu_item_new_with_label(item.text.c_str());
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), group);
  for (const MenuItem& child : item.items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(child, actions, group));
  }
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(header), menu);
  gtk_widget_set_sensitive(header, item.enabled);
  return header;
}

GtkWidget* build_item(const MenuItem& item, MenuActions& actions, GtkAccelGroup* group) {
  if (item.kind == MenuItem::Kind::kSeparator) return gtk_separator_menu_item_new();
  if (item.kind == MenuItem::Kind::kSubmenu) return build_submenu(item, actions, group);

  const PredefinedItem* predefined = predefined_item(item.kind);
  std::string text = item.text;
  if (text.empty() && predefined) text = predefined->text;
  GtkWidget* widget = gtk_menu_item_new_with_label(text.c_str());
  // kNone items are disabled even when the program enables them. A disabled item gets neither an
  // accelerator nor a handler, so no key or click can reach the actions.
  bool usable = item.enabled && !(predefined && predefined->effect == MenuEffect::kNone);
  gtk_widget_set_sensitive(widget, usable);
  if (!usable) return widget;

  // The item's own accelerator wins over the table's. An empty table entry means none.
  std::optional<std::string> accel = item.accelerator;
  if (!accel && predefined && !predefined->accelerator.empty()) {
    accel = std::string(predefined->accelerator);
  }
  if (accel) add_accelerator(widget, *accel, group);
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activated),
                        new ItemBinding{&actions, item}, free_binding, GConnectFlags{});
  return widget;
}

}  // namespace

GtkWidget* build_menu_bar(const Menu& menu, MenuActions& actions, GtkAccelGroup* accel_group) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const MenuItem& submenu : menu.submenus) {
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_item(submenu, actions, accel_group));
  }
  return bar;
}

}  // namespace zanvo::platform::gtk
