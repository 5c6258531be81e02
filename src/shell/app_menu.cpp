/*
 * Builds the four-submenu application menu and dispatches clicks on its four custom items. The ids
 * given in build_app_menu must match the strings that handle_menu_event compares. Every handled
 * action targets the main window, found by its label at click time, so a click while it does not
 * exist does nothing. The results of the window calls are discarded.
 */
#include "shell/app_menu.h"

#include <mutex>

#include "firstparty/address.h"
#include "firstparty/home.h"
#include "firstparty/main_window.h"
#include "shell/opener.h"
#include "update/update_flow.h"

namespace zanvo::shell {

base::Result<platform::Menu> build_app_menu(platform::App& app) {
  using Item = platform::MenuItem;
  using Kind = Item::Kind;
  const auto& package = app.config().package;
  const std::string version = package.version.to_string();

  // These ids are the only link to handle_menu_event; renaming one here but not there leaves the
  // item inert.
  Item check_updates = Item::custom("check-updates", "Check for Updates...");
  Item reload = Item::custom("reload", "Reload", "CmdOrCtrl+R");
  Item home = Item::custom("home", "Go to Start Page", "CmdOrCtrl+Shift+H");
  Item open_in_browser = Item::custom("open-in-browser", "Open This Page in Browser");

  // The About panel shows the package name, its version string and the maker's address from the
  // configuration.
  platform::AboutMetadata about{package.name, version, app.config().maker_url};

  platform::Menu menu;
  menu.submenus = {
      Item::submenu(package.name,
                    {
                        Item::about_item("About " + package.name, std::move(about)),
                        std::move(check_updates),
                        Item::separator(),
                        Item::predefined(Kind::kServices),
                        Item::separator(),
                        Item::predefined(Kind::kHide),
                        Item::predefined(Kind::kHideOthers),
                        Item::predefined(Kind::kShowAll),
                        Item::separator(),
                        Item::predefined(Kind::kQuit, "Quit " + package.name),
                    }),
      Item::submenu("Edit",
                    {
                        Item::predefined(Kind::kUndo),
                        Item::predefined(Kind::kRedo),
                        Item::separator(),
                        Item::predefined(Kind::kCut),
                        Item::predefined(Kind::kCopy),
                        Item::predefined(Kind::kPaste),
                        Item::predefined(Kind::kSelectAll),
                    }),
      Item::submenu("View",
                    {
                        std::move(reload),
                        std::move(home),
                        std::move(open_in_browser),
                        Item::separator(),
                        Item::predefined(Kind::kFullscreen),
                    }),
      Item::submenu("Window",
                    {
                        Item::predefined(Kind::kMinimize),
                        Item::predefined(Kind::kMaximize),
                        Item::separator(),
                        Item::predefined(Kind::kCloseWindow),
                    }),
  };
  return menu;
}

void handle_menu_event(platform::App& app, const platform::MenuEvent& event) {
  // Looked up for each event, so even the update check does nothing without the main window.
  const auto window = app.window(firstparty::kMainWindow);
  if (!window) return;

  if (event.id == "reload") {
    (void)window->reload();
  } else if (event.id == "home") {
    auto& home = app.state<firstparty::Home>();
    // The start page is read under its mutex; nothing is loaded while no start page is recorded.
    std::lock_guard lock(home.mutex);
    if (home.url) (void)window->navigate(*home.url);
  } else if (event.id == "check-updates") {
    // The task captures its own copy of the App handle by value, not a reference to the caller's.
    const platform::App handle = app;
    app.spawn([handle] { update::check_for_updates_task(handle, /*interactive=*/true); });
  } else if (event.id == "open-in-browser") {
    const auto shown = window->url();
    // The query fails when the main thread does not answer in time, and then nothing opens.
    if (!shown) return;
    const auto url = base::Url::parse(*shown);
    // Platform addresses and unparsable ones stay in the app.
    if (!url || firstparty::is_internal_url(*url)) return;
    open_in_browser(app, *url, platform::Gesture::kUser);  // the user chose the menu item
  }
}

}  // namespace zanvo::shell
