/*
 * Checks how a DialogButtons description becomes the buttons shown, and how a press or a close
 * becomes a DialogAnswer. dialog_buttons gives the buttons in display order. dialog_answer maps
 * the pressed ButtonRole back to an answer kind and label. dialog_dismissed gives the answer for a
 * closed dialog. The labels helper joins labels with | so that a whole layout compares as one
 * string.
 */
#include <gtest/gtest.h>

#include "platform/webview/dialog_buttons.h"

namespace zanvo::platform::webview {
namespace {

using Kind = DialogButtons::Kind;
using Answer = DialogAnswer::Kind;

std::string labels(const std::vector<DialogButton>& buttons) {
  std::string out;
  for (const auto& button : buttons) out += (out.empty() ? "" : "|") + button.label;
  return out;
}

TEST(WebviewDialogButtons, EachKindShowsItsButtonsAffirmativeLast) {
  struct Case {
    const char* name;
    DialogButtons buttons;
    const char* labels;
  };
  // The affirmative button comes last: Cancel before OK and No before Yes. The custom kinds show
  // their own texts, the first as the affirmative button and the second as the cancelling one.
  const Case cases[] = {
      {"ok", {Kind::kOk, "", ""}, "OK"},
      {"ok-cancel", {Kind::kOkCancel, "", ""}, "Cancel|OK"},
      {"yes-no", {Kind::kYesNo, "", ""}, "No|Yes"},
      {"ok-custom", {Kind::kOkCustom, "Got it", ""}, "Got it"},
      {"ok-cancel-custom", {Kind::kOkCancelCustom, "Update now", "Later"}, "Later|Update now"},
  };
  for (const Case& c : cases) {
    std::vector<DialogButton> buttons = dialog_buttons(c.buttons);
    EXPECT_EQ(labels(buttons), c.labels) << c.name;
  }
}

TEST(WebviewDialogButtons, PressedButtonsGiveTheirAnswer) {
  struct Case {
    const char* name;
    DialogButtons buttons;
    ButtonRole pressed;
    Answer kind;
    const char* label;
  };
  // Standard kinds answer with their own kind and an empty label. Both custom kinds answer kCustom
  // whichever role is pressed, and only the label tells Update now from Later.
  const Case cases[] = {
      {"ok", {Kind::kOk, "", ""}, ButtonRole::kOk, Answer::kOk, ""},
      {"ok-cancel ok", {Kind::kOkCancel, "", ""}, ButtonRole::kOk, Answer::kOk, ""},
      {"ok-cancel cancel", {Kind::kOkCancel, "", ""}, ButtonRole::kCancel, Answer::kCancel, ""},
      {"yes", {Kind::kYesNo, "", ""}, ButtonRole::kYes, Answer::kYes, ""},
      {"no", {Kind::kYesNo, "", ""}, ButtonRole::kNo, Answer::kNo, ""},
      {"custom ok", {Kind::kOkCustom, "Got it", ""}, ButtonRole::kOk, Answer::kCustom, "Got it"},
      {"custom update",
       {Kind::kOkCancelCustom, "Update now", "Later"},
       ButtonRole::kOk,
       Answer::kCustom,
       "Update now"},
      {"custom later",
       {Kind::kOkCancelCustom, "Update now", "Later"},
       ButtonRole::kCancel,
       Answer::kCustom,
       "Later"},
  };
  for (const Case& c : cases) {
    DialogAnswer answer = dialog_answer(c.buttons, c.pressed);
    EXPECT_EQ(answer.kind, c.kind) << c.name;
    EXPECT_EQ(answer.label, c.label) << c.name;
  }
}

TEST(WebviewDialogButtons, ClosingCountsAsCancel) {
  // A closed dialog gets the same kind as a Cancel press, with an empty label.
  DialogAnswer answer = dialog_dismissed();
  EXPECT_EQ(answer.kind, Answer::kCancel);
  EXPECT_TRUE(answer.label.empty());
}

}  // namespace
}  // namespace zanvo::platform::webview
