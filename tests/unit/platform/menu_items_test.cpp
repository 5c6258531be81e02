// The one table of predefined menu items: every predefined kind has exactly one entry, and what
// the entry gives the menu bar and the window is usable there.
#include "platform/gtk/menu_items.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/webview/accelerator.h"

namespace zanvo::platform::gtk {
namespace {

using Kind = MenuItem::Kind;

TEST(PredefinedMenuItems, EveryPredefinedKindHasOneUsableEntry) {
  for (const Kind kind : {Kind::kCustom, Kind::kSeparator, Kind::kSubmenu}) {
    EXPECT_EQ(predefined_item(kind), nullptr) << static_cast<int>(kind);
  }
  // The predefined kinds run from kAbout to kCloseWindow in the enumeration.
  for (int k = static_cast<int>(Kind::kAbout); k <= static_cast<int>(Kind::kCloseWindow); ++k) {
    const Kind kind = static_cast<Kind>(k);
    const PredefinedItem* item = predefined_item(kind);
    ASSERT_NE(item, nullptr) << k;
    EXPECT_EQ(item->kind, kind) << k;
    EXPECT_FALSE(item->text.empty()) << k;
    EXPECT_EQ(item->effect == MenuEffect::kEditing, item->editing_command != nullptr) << k;
    if (!item->accelerator.empty()) {
      EXPECT_TRUE(webview::parse_accelerator(std::string(item->accelerator)).ok())
          << k << ": " << item->accelerator;
    }
  }
}

// The items with no equivalent on this desktop are exactly the three the menu shows disabled.
TEST(PredefinedMenuItems, OnlyServicesHideOthersAndShowAllLackAnEffect) {
  for (int k = static_cast<int>(Kind::kAbout); k <= static_cast<int>(Kind::kCloseWindow); ++k) {
    const Kind kind = static_cast<Kind>(k);
    const bool none =
        kind == Kind::kServices || kind == Kind::kHideOthers || kind == Kind::kShowAll;
    ASSERT_NE(predefined_item(kind), nullptr) << k;
    EXPECT_EQ(predefined_item(kind)->effect == MenuEffect::kNone, none) << k;
  }
}

}  // namespace
}  // namespace zanvo::platform::gtk
