// The update flow: check, offer, install and restart.
#pragma once

#include <functional>
#include <optional>

#include "base/result.h"
#include "platform/app.h"
#include "platform/dialog.h"
#include "platform/updater.h"

namespace zanvo::update {

// The updater facility's operations and the restart, as the flow uses them; tests hand in
// their own.
struct UpdaterOps {
  std::function<base::Result<platform::updater::Updater>(const platform::App&)> build;
  std::function<base::Result<std::optional<platform::updater::Update>>(
      const platform::updater::Updater&)>
      check;
  std::function<base::Result<void>(const platform::App&, const platform::updater::Update&)>
      download_and_install;
  std::function<void(const platform::App&)> restart;
};
UpdaterOps default_updater_ops();

// Asks the update server for a newer version. A new version is always offered; "no update"
// and a failed check are shown only when `interactive`.
void check_for_updates_task(const platform::App& app, bool interactive,
                            const UpdaterOps& ops = default_updater_ops());

// OK, Yes or "Update now" accepts the offer and starts the installation; anything else
// drops the update without a word.
void on_install_prompt_answer(const platform::App& app, platform::updater::Update update,
                              const platform::DialogAnswer& answer,
                              const UpdaterOps& ops = default_updater_ops());

// Downloads, verifies and installs the update, then restarts; a failure is one dialog.
void install_update_task(const platform::App& app, const platform::updater::Update& update,
                         const UpdaterOps& ops = default_updater_ops());

}  // namespace zanvo::update
