/*
 * Describes each predefined menu kind on this desktop, in one constant table: its default text,
 * its default accelerator, what choosing it does and, for editing items, the engine's editing
 * command. predefined_item finds a kind's row by linear scan, and the menu bar and the window both
 * read it.
 */
#include "platform/gtk/menu_items.h"

#include <webkit2/webkit2.h>

namespace zanvo::platform::gtk {
namespace {

using Kind = MenuItem::Kind;

// Each kind appears at most once; a duplicate row would never be found, since the lookup returns
// the first match. Hide and Minimize both iconify.
constexpr PredefinedItem kPredefinedItems[] = {
    {Kind::kAbout, "About", "", MenuEffect::kAbout, nullptr},
    {Kind::kServices, "Services", "", MenuEffect::kNone, nullptr},
    {Kind::kHide, "Hide", "", MenuEffect::kIconify, nullptr},
    {Kind::kHideOthers, "Hide Others", "", MenuEffect::kNone, nullptr},
    {Kind::kShowAll, "Show All", "", MenuEffect::kNone, nullptr},
    {Kind::kQuit, "Quit", "Ctrl+Q", MenuEffect::kQuit, nullptr},
    {Kind::kUndo, "Undo", "Ctrl+Z", MenuEffect::kEditing, WEBKIT_EDITING_COMMAND_UNDO},
    {Kind::kRedo, "Redo", "Ctrl+Shift+Z", MenuEffect::kEditing, WEBKIT_EDITING_COMMAND_REDO},
    {Kind::kCut, "Cut", "Ctrl+X", MenuEffect::kEditing, WEBKIT_EDITING_COMMAND_CUT},
    {Kind::kCopy, "Copy", "Ctrl+C", MenuEffect::kEditing, WEBKIT_EDITING_COMMAND_COPY},
    {Kind::kPaste, "Paste", "Ctrl+V", MenuEffect::kEditing, WEBKIT_EDITING_COMMAND_PASTE},
    {Kind::kSelectAll, "Select All", "Ctrl+A", MenuEffect::kEditing,
     WEBKIT_EDITING_COMMAND_SELECT_ALL},
    {Kind::kFullscreen, "Toggle Full Screen", "F11", MenuEffect::kToggleFullscreen, nullptr},
    {Kind::kMinimize, "Minimize", "Ctrl+M", MenuEffect::kIconify, nullptr},
    {Kind::kMaximize, "Zoom", "", MenuEffect::kToggleMaximize, nullptr},
    {Kind::kCloseWindow, "Close Window", "Ctrl+W", MenuEffect::kCloseWindow, nullptr},
};

}  // namespace

// Scans all 16 rows and returns nullptr for any kind without a row, such as custom items,
// separators and submenus.
const PredefinedItem* predefined_item(MenuItem::Kind kind) {
  for (const PredefinedItem& item : kPredefinedItems) {
    if (item.kind == kind) return &item;
  }
  return nullptr;
}

}  // namespace zanvo::platform::gtk
