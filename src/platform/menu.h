// The application menu as data: the backend renders it natively.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zanvo::platform {

struct AboutMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> website;
};

struct MenuItem {
  enum class Kind {
    kCustom,
    kSeparator,
    kSubmenu,
    // The platform's predefined items: they act by themselves and send no menu event.
    kAbout,
    kServices,
    kHide,
    kHideOthers,
    kShowAll,
    kQuit,
    kUndo,
    kRedo,
    kCut,
    kCopy,
    kPaste,
    kSelectAll,
    kFullscreen,
    kMinimize,
    kMaximize,
    kCloseWindow,
  };
  Kind kind = Kind::kCustom;
  std::string id;    // custom items
  std::string text;  // custom items, submenus, and predefined items with their own text
  std::optional<std::string> accelerator;  // "CmdOrCtrl+Shift+H"
  bool enabled = true;
  std::vector<MenuItem> items;  // submenus
  std::optional<AboutMetadata> about;

  // Threads (these makers): any.
  static MenuItem custom(std::string id, std::string text,
                         std::optional<std::string> accelerator = std::nullopt);
  static MenuItem predefined(Kind kind, std::string text = {});
  static MenuItem about_item(std::string text, AboutMetadata metadata);
  static MenuItem separator();
  static MenuItem submenu(std::string title, std::vector<MenuItem> items);
};

struct Menu {
  std::vector<MenuItem> submenus;
};

struct MenuEvent {
  std::string id;
};

}  // namespace zanvo::platform
