/*
 * Brings the main window forward when it exists, ignoring any step's failure.
 */
#include "firstparty/main_window.h"

#include "platform/window.h"

namespace zanvo::firstparty {

void show_main_window(const platform::App& app) {
  const auto window = app.window(kMainWindow);
  if (!window) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace zanvo::firstparty
