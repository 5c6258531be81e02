// The buttons of a message dialog and the answer each gives, free of the toolkit.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"

namespace zanvo::platform::webview {

// What a button does; the toolkit's response ids are chosen from this.
enum class ButtonRole { kOk, kCancel, kYes, kNo };

struct DialogButton {
  std::string label;
  ButtonRole role;
};

// The buttons in the order they are added (the affirmative one last, as the desktop does).
std::vector<DialogButton> dialog_buttons(const DialogButtons& buttons);

// The answer for a pressed button. Custom kinds answer kCustom with the pressed label.
DialogAnswer dialog_answer(const DialogButtons& buttons, ButtonRole pressed);

// The answer when the dialog is closed without a button: Cancel.
DialogAnswer dialog_dismissed();

}  // namespace zanvo::platform::webview
