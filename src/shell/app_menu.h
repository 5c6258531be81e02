// The application menu: the platform's standard items and four of our own.
#pragma once

#include "base/result.h"
#include "platform/app.h"
#include "platform/menu.h"

namespace zanvo::shell {

// Application submenu, Edit, View and Window, with the About metadata of the package.
base::Result<platform::Menu> build_app_menu(platform::App& app);

// "reload", "home", "check-updates" and "open-in-browser"; each acts on the main window and
// does nothing without it. Every failure is silent.
void handle_menu_event(platform::App& app, const platform::MenuEvent& event);

}  // namespace zanvo::shell
