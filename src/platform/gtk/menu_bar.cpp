#include "platform/gtk/menu_bar.h"

#include <gtk/gtk.h>

#include "base/diag.h"
#include "platform/webview/accelerator.h"

namespace zanvo::platform::gtk {
namespace {

struct ItemBinding {
  MenuActions* actions;
  MenuItem item;
};

void on_item_activated(GtkMenuItem* /*widget*/, gpointer data) {
  auto* binding = static_cast<ItemBinding*>(data);
  if (binding->item.kind == MenuItem::Kind::kCustom) {
    binding->actions->custom_item_chosen(binding->item.id);
  } else {
    binding->actions->predefined_item_chosen(binding->item);
  }
}

void free_binding(gpointer data, GClosure* /*closure*/) { delete static_cast<ItemBinding*>(data); }

// The accelerator an item gets when the program names none.
std::optional<std::string> default_accelerator(MenuItem::Kind kind) {
  switch (kind) {
    case MenuItem::Kind::kQuit:
      return "Ctrl+Q";
    case MenuItem::Kind::kUndo:
      return "Ctrl+Z";
    case MenuItem::Kind::kRedo:
      return "Ctrl+Shift+Z";
    case MenuItem::Kind::kCut:
      return "Ctrl+X";
    case MenuItem::Kind::kCopy:
      return "Ctrl+C";
    case MenuItem::Kind::kPaste:
      return "Ctrl+V";
    case MenuItem::Kind::kSelectAll:
      return "Ctrl+A";
    case MenuItem::Kind::kFullscreen:
      return "F11";
    case MenuItem::Kind::kMinimize:
      return "Ctrl+M";
    case MenuItem::Kind::kCloseWindow:
      return "Ctrl+W";
    default:
      return std::nullopt;
  }
}

bool has_equivalent(MenuItem::Kind kind) {
  return kind != MenuItem::Kind::kServices && kind != MenuItem::Kind::kHideOthers &&
         kind != MenuItem::Kind::kShowAll;
}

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

GtkWidget* build_item(const MenuItem& item, MenuActions& actions, GtkAccelGroup* group);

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

  std::string text = item.text.empty() ? predefined_text(item.kind) : item.text;
  GtkWidget* widget = gtk_menu_item_new_with_label(text.c_str());
  bool usable = item.enabled && has_equivalent(item.kind);
  gtk_widget_set_sensitive(widget, usable);
  if (!usable) return widget;

  std::optional<std::string> accel = item.accelerator;
  if (!accel && item.kind != MenuItem::Kind::kCustom) accel = default_accelerator(item.kind);
  if (accel) add_accelerator(widget, *accel, group);
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activated),
                        new ItemBinding{&actions, item}, free_binding, GConnectFlags{});
  return widget;
}

}  // namespace

std::string predefined_text(MenuItem::Kind kind) {
  switch (kind) {
    case MenuItem::Kind::kAbout:
      return "About";
    case MenuItem::Kind::kServices:
      return "Services";
    case MenuItem::Kind::kHide:
      return "Hide";
    case MenuItem::Kind::kHideOthers:
      return "Hide Others";
    case MenuItem::Kind::kShowAll:
      return "Show All";
    case MenuItem::Kind::kQuit:
      return "Quit";
    case MenuItem::Kind::kUndo:
      return "Undo";
    case MenuItem::Kind::kRedo:
      return "Redo";
    case MenuItem::Kind::kCut:
      return "Cut";
    case MenuItem::Kind::kCopy:
      return "Copy";
    case MenuItem::Kind::kPaste:
      return "Paste";
    case MenuItem::Kind::kSelectAll:
      return "Select All";
    case MenuItem::Kind::kFullscreen:
      return "Toggle Full Screen";
    case MenuItem::Kind::kMinimize:
      return "Minimize";
    case MenuItem::Kind::kMaximize:
      return "Zoom";
    case MenuItem::Kind::kCloseWindow:
      return "Close Window";
    case MenuItem::Kind::kCustom:
    case MenuItem::Kind::kSeparator:
    case MenuItem::Kind::kSubmenu:
      break;
  }
  return {};
}

GtkWidget* build_menu_bar(const Menu& menu, MenuActions& actions, GtkAccelGroup* accel_group) {
  GtkWidget* bar = gtk_menu_bar_new();
  for (const MenuItem& submenu : menu.submenus) {
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_item(submenu, actions, accel_group));
  }
  return bar;
}

}  // namespace zanvo::platform::gtk
