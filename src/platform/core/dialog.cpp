/*
 * Collects a message dialog's settings and hands them to the core on show, starting with the
 * package name from the configuration as its title.
 */
#include "platform/dialog.h"

#include "platform/core/core.h"

namespace zanvo::platform {

MessageDialogBuilder::MessageDialogBuilder(std::shared_ptr<AppCore> core, std::string message)
    : core_(std::move(core)) {
  // config() reads the configuration that Builder::build stores, so a dialog builder is made only
  // after the build.
  spec_.title = core_->config().package.name;
  spec_.message = std::move(message);
}

MessageDialogBuilder& MessageDialogBuilder::title(std::string title) {
  spec_.title = std::move(title);
  return *this;
}

MessageDialogBuilder& MessageDialogBuilder::kind(DialogKind kind) {
  spec_.kind = kind;
  return *this;
}

MessageDialogBuilder& MessageDialogBuilder::buttons(DialogButtons buttons) {
  spec_.buttons = std::move(buttons);
  return *this;
}

void MessageDialogBuilder::show(std::function<void(DialogAnswer)> on_answer) {
  // spec_ is copied, so the same builder can be shown again.
  core_->show_dialog(spec_, std::move(on_answer));
}

}  // namespace zanvo::platform
