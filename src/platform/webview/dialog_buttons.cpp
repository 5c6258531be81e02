/*
 * Maps a dialog's button kind to labelled buttons, and maps the role of the button pressed back to
 * the answer the caller receives.
 */
#include "platform/webview/dialog_buttons.h"

namespace zanvo::platform::webview {

std::vector<DialogButton> dialog_buttons(const DialogButtons& buttons) {
  using Kind = DialogButtons::Kind;
  switch (buttons.kind) {
    case Kind::kOk:
      return {{"OK", ButtonRole::kOk}};
    case Kind::kOkCancel:
      return {{"Cancel", ButtonRole::kCancel}, {"OK", ButtonRole::kOk}};
    case Kind::kYesNo:
      return {{"No", ButtonRole::kNo}, {"Yes", ButtonRole::kYes}};
    case Kind::kOkCustom:
      return {{buttons.ok_label, ButtonRole::kOk}};
    case Kind::kOkCancelCustom:
      return {{buttons.cancel_label, ButtonRole::kCancel}, {buttons.ok_label, ButtonRole::kOk}};
  }
  // Reached only for a kind value outside the listed enumerators, which gets a lone OK button.
  return {{"OK", ButtonRole::kOk}};
}

DialogAnswer dialog_answer(const DialogButtons& buttons, ButtonRole pressed) {
  using Kind = DialogButtons::Kind;
  if (buttons.kind == Kind::kOkCustom || buttons.kind == Kind::kOkCancelCustom) {
    // Any role other than kOk answers with cancel_label, so these kinds never answer kOk or
    // kCancel.
    const std::string& label = pressed == ButtonRole::kOk ? buttons.ok_label : buttons.cancel_label;
    return {DialogAnswer::Kind::kCustom, label};
  }
  switch (pressed) {
    case ButtonRole::kOk:
      return {DialogAnswer::Kind::kOk, {}};
    case ButtonRole::kYes:
      return {DialogAnswer::Kind::kYes, {}};
    case ButtonRole::kNo:
      return {DialogAnswer::Kind::kNo, {}};
    case ButtonRole::kCancel:
      // Cancel, and any role value outside the enumerators, end at the Cancel answer below.
      break;
  }
  return {DialogAnswer::Kind::kCancel, {}};
}

DialogAnswer dialog_dismissed() { return {DialogAnswer::Kind::kCancel, {}}; }

}  // namespace zanvo::platform::webview
