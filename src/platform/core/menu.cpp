/*
 * Named constructors for MenuItem, each setting only the fields its kind uses and leaving the rest
 * at their defaults.
 */
#include "platform/menu.h"

namespace zanvo::platform {

// The only constructor here that sets an id and an accelerator.
MenuItem MenuItem::custom(std::string id, std::string text,
                          std::optional<std::string> accelerator) {
  MenuItem item;
  item.kind = Kind::kCustom;
  item.id = std::move(id);
  item.text = std::move(text);
  item.accelerator = std::move(accelerator);
  return item;
}

// Shared by about_item and separator; separator passes no text, so it takes the default argument
// declared for text.
MenuItem MenuItem::predefined(Kind kind, std::string text) {
  MenuItem item;
  item.kind = kind;
  item.text = std::move(text);
  return item;
}

MenuItem MenuItem::about_item(std::string text, AboutMetadata metadata) {
  MenuItem item = predefined(Kind::kAbout, std::move(text));
  item.about = std::move(metadata);
  return item;
}

MenuItem MenuItem::separator() { return predefined(Kind::kSeparator); }

MenuItem MenuItem::submenu(std::string title, std::vector<MenuItem> items) {
  MenuItem item;
  item.kind = Kind::kSubmenu;
  item.text = std::move(title);
  item.items = std::move(items);
  return item;
}

}  // namespace zanvo::platform
