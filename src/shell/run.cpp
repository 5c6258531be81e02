/*
 * Wires the platform builder with its facilities, three shared state objects and the menu and
 * setup hooks, then builds the app configuration on a separate thread, builds the app and runs the
 * event loop. Home, PendingSignIn and OpenerLines are registered before build so that the setup
 * hook and later tasks can reach them through app.state. A failure of the config build or of the
 * app build goes to platform::fatal, and the loop's result becomes the process exit code.
 */
#include "shell/run.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/assets.h"
#include "firstparty/home.h"
#include "platform/app.h"
#include "platform/facilities.h"
#include "shell/app_menu.h"
#include "shell/config_thread.h"
#include "shell/opener.h"
#include "shell/window_setup.h"
#include "signin/deep_link.h"
#include "signin/pending.h"

namespace zanvo::shell {
namespace {

// Builds AppConfig on its own thread and waits for it, so nothing else of the program
// overlaps with the build.
config::AppConfig build_config() {
  // Filled by the lambda on the config thread; it is read only after `ran` reports success.
  std::optional<base::Result<config::AppConfig>> built;
  const auto ran = run_on_config_thread(
      [&built] { built.emplace(config::build_app_config(config::EmbeddedAssets::built_in())); });
  if (!ran) platform::fatal(ran.error());
  if (!built->ok()) platform::fatal(built->error());
  return std::move(*built).value();
}

}  // namespace

void run() {
  platform::Builder builder;
  builder
      .facility(platform::single_instance_facility(
          [](platform::App& app, std::vector<std::string> args, std::string cwd) {
            // The second launch's arguments are forwarded, so deep links on its command line reach
            // this running instance.
            signin::on_second_instance(app, args, cwd);
          }))
      .facility(platform::deep_link_facility())
      .facility(platform::window_state_facility())
      .facility(platform::opener_facility())
      .facility(platform::notification_facility())
      .facility(platform::dialog_facility())
      .facility(platform::updater_facility());
  builder.manage(std::make_shared<firstparty::Home>());
  builder.manage(std::make_shared<signin::PendingSignIn>());
  builder.manage(std::make_shared<OpenerLines>());
  builder.menu(build_app_menu).on_menu_event(handle_menu_event).setup(setup_main_window);

  // Built after the builder is wired and before build(), which takes the config by move.
  config::AppConfig config = build_config();

  auto app = builder.build(std::move(config));
  if (!app) platform::fatal("error while running the Zanvo desktop app: " + app.error());
  // The loop's return value is handed to end_process as the exit code.
  const int code = platform::run_event_loop(*app);
  platform::end_process(code);
}

}  // namespace zanvo::shell
