// Native message dialogs, shown without blocking. A dialog is built on any thread, handed to
// the main thread, and its answer is awaited on a thread of its own, where the callback runs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zanvo::platform {

class App;
class AppCore;

enum class DialogKind { kInfo, kWarning, kError };

struct DialogButtons {
  enum class Kind { kOk, kOkCancel, kYesNo, kOkCustom, kOkCancelCustom };
  Kind kind = Kind::kOk;
  std::string ok_label;      // for the custom kinds
  std::string cancel_label;  // for kOkCancelCustom

  // Threads (both): any.
  static DialogButtons ok() { return {}; }
  static DialogButtons ok_cancel_custom(std::string ok, std::string cancel) {
    return {Kind::kOkCancelCustom, std::move(ok), std::move(cancel)};
  }
};

// The answer: one of the standard buttons, or the label of a custom one.
struct DialogAnswer {
  enum class Kind { kOk, kCancel, kYes, kNo, kCustom };
  Kind kind = Kind::kCancel;
  std::string label;  // for kCustom
};

struct DialogSpec {
  std::string title;
  std::string message;
  DialogKind kind = DialogKind::kInfo;
  DialogButtons buttons;
};

class MessageDialogBuilder {
 public:
  // Threads (the builder's own methods): any; the builder itself belongs to one thread.
  MessageDialogBuilder& title(std::string title);
  MessageDialogBuilder& kind(DialogKind kind);
  MessageDialogBuilder& buttons(DialogButtons buttons);

  // Shows without blocking.
  // Threads: any; the dialog is shown on the main thread, and `on_answer` runs on a thread
  // of the dialog's own.
  void show(std::function<void(DialogAnswer)> on_answer = nullptr);

  // Threads: any.
  const DialogSpec& spec() const { return spec_; }

 private:
  friend class App;
  // A new dialog: the package name as title, informational, one OK button, no parent.
  MessageDialogBuilder(std::shared_ptr<AppCore> core, std::string message);

  std::shared_ptr<AppCore> core_;
  DialogSpec spec_;
};

}  // namespace zanvo::platform
