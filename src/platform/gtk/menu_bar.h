// Renders the application menu as a window's menu bar.
#pragma once

#include <string>

#include "platform/menu.h"

typedef struct _GtkWidget GtkWidget;          // NOLINT: the toolkit's own declarations
typedef struct _GtkAccelGroup GtkAccelGroup;  // NOLINT

namespace zanvo::platform::gtk {

// What the menu's items do; the window that shows the bar implements it.
class MenuActions {
 public:
  virtual ~MenuActions() = default;
  virtual void custom_item_chosen(const std::string& id) = 0;
  virtual void predefined_item_chosen(const MenuItem& item) = 0;
};

// A menu bar for `menu`; accelerators go into `accel_group`. `actions` must outlive the bar.
// Items without an equivalent on this desktop (Services, Hide Others, Show All) are shown
// disabled so the menu keeps its shape.
GtkWidget* build_menu_bar(const Menu& menu, MenuActions& actions, GtkAccelGroup* accel_group);

}  // namespace zanvo::platform::gtk
