/*
 * Runs the update flow from check to restart: check_for_updates_task builds the updater and asks
 * for a newer version; a found version becomes a dialog whose answer goes to
 * on_install_prompt_answer, which spawns install_update_task on the accepted answers only. Every
 * platform step goes through an UpdaterOps, so tests can replace the updater and the restart.
 * Failures end the step with a diagnostic line and, where the user is shown anything, one dialog.
 */
#include "update/update_flow.h"

#include <memory>

#include "base/diag.h"

namespace zanvo::update {
namespace {

namespace updater = platform::updater;

constexpr const char* kUpdateNow = "Update now";

}  // namespace

UpdaterOps default_updater_ops() {
  return {
      [](const platform::App& app) { return updater::build_updater(app); },
      [](const updater::Updater& u) { return u.check(); },
      [](const platform::App& app, const updater::Update& update) {
        // Both callbacks passed here do nothing, so the default install reports nothing while it
        // runs.
        return updater::download_and_install(
            app, update, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
      },
      [](const platform::App& app) { app.restart(); },
  };
}

void check_for_updates_task(const platform::App& app, bool interactive, const UpdaterOps& ops) {
  // A failed build ends the flow with only a diagnostic, even when `interactive`.
  auto built = ops.build(app);
  if (!built) {
    base::diag("updater not available: " + built.error());
    return;
  }
  auto outcome = ops.check(*built);
  if (!outcome) {
    base::diag("update check failed: " + outcome.error());
    if (interactive) {
      // A copy that cannot replace itself says so: trying again later would not help.
      const bool not_a_bundle = outcome.error() == updater::kNotABundle;
      app.message_dialog(not_a_bundle
                             ? "This copy was not installed from a release bundle, so it cannot "
                               "update itself."
                             : "Could not reach the update server. Try again later.")
          .title("Update")
          .show();
    }
    return;
  }
  const auto& package = app.config().package;
  // The check succeeded; an empty optional means the server has no newer version than
  // `package.version`.
  if (!*outcome) {
    if (interactive) {
      app.message_dialog("You have the latest version (" + package.version.to_string() + ").")
          .title("No updates")
          .show();
    }
    return;
  }

  // The offer owns the update until it is answered; shared so the callback stays copyable.
  auto update = std::make_shared<updater::Update>(std::move(**outcome));
  const std::string message = package.name + " " + update->version.to_string() +
                              " is ready. It takes a few seconds and the app opens again by "
                              "itself.";
  // Shown whether or not `interactive`; the answer arrives later through the callback, not inside
  // this call.
  app.message_dialog(message)
      .title("A new version is available")
      .buttons(platform::DialogButtons::ok_cancel_custom(kUpdateNow, "Later"))
      .show([app, update, ops](platform::DialogAnswer answer) {
        on_install_prompt_answer(app, std::move(*update), answer, ops);
      });
}

void on_install_prompt_answer(const platform::App& app, updater::Update update,
                              const platform::DialogAnswer& answer, const UpdaterOps& ops) {
  using Kind = platform::DialogAnswer::Kind;
  // Cancel, or a custom button such as "Later", leaves `accepted` false. A custom button counts
  // only when its label equals kUpdateNow exactly.
  const bool accepted = answer.kind == Kind::kOk || answer.kind == Kind::kYes ||
                        (answer.kind == Kind::kCustom && answer.label == kUpdateNow);
  if (!accepted) return;
  // The update moves into the spawned task, so downloading and installing run off the dialog's
  // callback.
  app.spawn([app, update = std::move(update), ops] { install_update_task(app, update, ops); });
}

void install_update_task(const platform::App& app, const updater::Update& update,
                         const UpdaterOps& ops) {
  const auto installed = ops.download_and_install(app, update);
  if (installed) {
    // Restart only follows a successful install; on failure the current version keeps running.
    ops.restart(app);
    return;
  }
  app.message_dialog("The update did not install: " + installed.error() +
                     ". The app keeps working on this version.")
      .title("Update")
      .show();
}

}  // namespace zanvo::update
