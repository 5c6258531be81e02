// What each predefined menu item is on this desktop, in one table: the menu bar takes an
// item's text, accelerator and state from it, and the window acts on the item's effect.
#pragma once

#include <string_view>

#include "platform/menu.h"

namespace zanvo::platform::gtk {

// What choosing a predefined item does.
enum class MenuEffect {
  kNone,  // no equivalent on this desktop: the item is shown disabled and keeps the menu's shape
  kAbout,
  kQuit,     // asks the program to exit
  kIconify,  // minimizes the window
  kEditing,  // runs the page's editing command `editing_command`
  kToggleFullscreen,
  kToggleMaximize,
  kCloseWindow,
};

struct PredefinedItem {
  MenuItem::Kind kind;
  std::string_view text;         // shown when the program gives none
  std::string_view accelerator;  // given when the program names none; empty for none
  MenuEffect effect;
  const char* editing_command;  // the engine's command for kEditing, else nullptr
};

// The entry of a predefined kind; nullptr for custom items, separators and submenus.
const PredefinedItem* predefined_item(MenuItem::Kind kind);

}  // namespace zanvo::platform::gtk
