// The dialog facility: its page script replaces alert and confirm with "plugin:dialog|message".
#include "platform/core/page_scripts.h"
#include "platform/facilities.h"

namespace zanvo::platform {
namespace {

class DialogFacility final : public Facility {
 public:
  std::string_view name() const override { return "dialog"; }

  std::vector<std::string> page_scripts() const override {
    return {std::string(page_script("dialog"))};
  }

  // Shows the message without blocking; the call is answered once the dialog is up.
  base::Result<base::Json> command(App& app, std::string_view command,
                                   const base::Json& args) override {
    if (command != "message") return Facility::command(app, command, args);
    if (!args.contains("message") || !args["message"].is_string()) {
      return base::error("invalid args `message` for command `message`");
    }
    auto dialog = app.message_dialog(args["message"].get<std::string>());
    if (args.contains("title") && args["title"].is_string()) {
      dialog.title(args["title"].get<std::string>());
    }
    if (args.contains("buttons") && args["buttons"] == "OkCancel") {
      dialog.buttons(DialogButtons{DialogButtons::Kind::kOkCancel, {}, {}});
    }
    dialog.show();
    return base::Json(nullptr);
  }
};

}  // namespace

std::unique_ptr<Facility> dialog_facility() { return std::make_unique<DialogFacility>(); }

}  // namespace zanvo::platform
