// The opener facility: its page script takes over new-window link clicks and asks
// "plugin:opener|open_url", which hands the address to the system.
#include "platform/core/page_scripts.h"
#include "platform/facilities.h"

namespace zanvo::platform {
namespace {

class OpenerFacility final : public Facility {
 public:
  std::string_view name() const override { return "opener"; }

  std::vector<std::string> page_scripts() const override {
    return {std::string(page_script("opener"))};
  }

  base::Result<base::Json> command(App& app, std::string_view command,
                                   const base::Json& args) override {
    if (command != "open_url") return Facility::command(app, command, args);
    if (!args.contains("url") || !args["url"].is_string()) {
      return base::error("invalid args `url` for command `open_url`");
    }
    std::optional<std::string> with;
    if (args.contains("with") && args["with"].is_string()) with = args["with"].get<std::string>();
    if (auto opened = app.open_url(args["url"].get<std::string>(), with); !opened) {
      return base::error_of(opened);
    }
    return base::Json(nullptr);
  }
};

}  // namespace

std::unique_ptr<Facility> opener_facility() { return std::make_unique<OpenerFacility>(); }

}  // namespace zanvo::platform
