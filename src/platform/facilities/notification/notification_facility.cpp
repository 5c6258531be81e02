// The notification facility: its page script backs window.Notification with its commands,
// and notify/show raise a desktop notification.
#include <memory>
#include <optional>

#include "platform/backend/notify.h"
#include "platform/core/page_scripts.h"
#include "platform/facilities.h"

namespace zanvo::platform {
namespace {

std::string text_member(const base::Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return {};
  return object[key].get<std::string>();
}

class NotificationFacility final : public Facility {
 public:
  std::string_view name() const override { return "notification"; }

  std::vector<std::string> page_scripts() const override {
    return {std::string(page_script("notification"))};
  }

  base::Result<base::Json> command(App& app, std::string_view command,
                                   const base::Json& args) override {
    if (command == "notify" || command == "show") return notify(app, options_of(args));
    if (command == "batch") {
      if (!args.contains("notifications") || !args["notifications"].is_array()) {
        return base::error("invalid args `notifications` for command `batch`");
      }
      for (const auto& options : args["notifications"]) {
        if (auto shown = notify(app, options); !shown) return shown;
      }
      return base::Json(nullptr);
    }
    // A desktop notification service grants every application and keeps no permission
    // state of its own.
    if (command == "is_permission_granted") return base::Json(true);
    if (command == "request_permission" || command == "permission_state") {
      return base::Json("granted");
    }
    if (command == "check_permissions") return base::Json{{"display", "granted"}};
    // This desktop keeps no list of pending or shown notifications and has no channels:
    // the lists are empty.
    if (command == "get_pending" || command == "get_active" || command == "list_channels") {
      return base::Json::array();
    }
    // Listeners never fire (the service's actions are not forwarded), and the other calls
    // manage features that this desktop does not have.
    if (command == "register_listener") return base::Json(next_listener_++);
    if (command == "remove_listener") return base::Json(nullptr);
    if (command == "cancel" || command == "remove_active" || command == "create_channel" ||
        command == "delete_channel" || command == "register_action_types") {
      return base::error(std::string(command) + " is not supported on this desktop");
    }
    return Facility::command(app, command, args);
  }

  // notify, show and batch answer the page once the desktop has answered (or given up).
  void command_async(App& app, std::string_view command, const base::Json& args,
                     std::function<void(base::Result<base::Json>)> reply) override {
    if (command == "notify" || command == "show") {
      return notify_async(app, notification_of(app, options_of(args)),
                          [reply = std::move(reply)](base::Result<void> shown) {
                            reply(shown ? base::Result<base::Json>(base::Json(nullptr))
                                        : base::Result<base::Json>(base::error_of(shown)));
                          });
    }
    if (command == "batch" && args.contains("notifications") && args["notifications"].is_array() &&
        !args["notifications"].empty()) {
      // All sent at once; the answer is the first failure, or success once all are shown.
      struct Batch {
        std::size_t waiting;
        std::optional<std::string> failure;
        std::function<void(base::Result<base::Json>)> reply;
      };
      auto batch =
          std::make_shared<Batch>(Batch{args["notifications"].size(), {}, std::move(reply)});
      for (const auto& options : args["notifications"]) {
        notify_async(app, notification_of(app, options), [batch](base::Result<void> shown) {
          if (!shown && !batch->failure) {
            batch->failure = shown.error();
          }
          if (--batch->waiting > 0) return;
          if (batch->failure) {
            batch->reply(base::error(*batch->failure));
          } else {
            batch->reply(base::Json(nullptr));
          }
        });
      }
      return;
    }
    reply(this->command(app, command, args));
  }

 private:
  static Notification notification_of(App& app, const base::Json& options) {
    return Notification{text_member(options, "title"), text_member(options, "body"),
                        text_member(options, "icon"), app.config().identity.product_name};
  }

  static base::Json options_of(const base::Json& args) {
    if (args.is_object() && args.contains("options")) return args["options"];
    return args;
  }

  static base::Result<base::Json> notify(App& app, const base::Json& options) {
    if (auto shown = platform::notify(app, notification_of(app, options)); !shown) {
      return base::error_of(shown);
    }
    return base::Json(nullptr);
  }

  std::uint64_t next_listener_ = 1;
};

}  // namespace

std::unique_ptr<Facility> notification_facility() {
  return std::make_unique<NotificationFacility>();
}

}  // namespace zanvo::platform
