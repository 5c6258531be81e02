// The core as a backend sees it: the configuration with the built-in assets, and where the
// backend reports a page's command calls, the menu's items and destroyed windows. The core
// hands it to Backend::attach; a backend reaches nothing else of the core.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "config/app_config.h"

namespace zanvo::platform {

// Where a page's command call comes from.
struct CallOrigin {
  bool local = false;    // content the platform serves itself
  std::string page_url;  // the calling page's address
  std::string window_label;
  std::string webview_label;
};

// Every call but config() on the main thread; the core outlives the backend's use of it.
class BackendCore {
 public:
  // The application's configuration; `assets` holds the built-in content the backend serves.
  virtual const config::AppConfig& config() const = 0;
  // A page's command call: the permission check, then the facility named in the key; the
  // answer goes to `reply` (on the main thread) once the facility is done, exactly once: an
  // error when the facility drops its reply without calling it.
  virtual void invoke_command_async(std::string_view key, const base::Json& args,
                                    const CallOrigin& origin,
                                    std::function<void(base::Result<base::Json>)> reply) = 0;
  // A custom menu item was chosen: the program's menu listener gets its id.
  virtual void menu_event(const std::string& id) = 0;
  // The Quit item: the facilities' exit clean-up, then the backend's quit(code).
  virtual void request_exit(int code) = 0;
  // A window was destroyed; when it was the last one the application exits.
  virtual void window_destroyed(const std::string& label) = 0;

 protected:
  virtual ~BackendCore() = default;
};

}  // namespace zanvo::platform
