/*
 * Runs as the setup hook: finds the "main" window definition (fatal if it is absent), records an
 * external start URL in the shared Home state, and builds the window with the page-global script
 * and the navigation and new-window policy callbacks. After the window exists it registers the
 * deep-link listener, routes the launch links and spawns a non-interactive update check. The
 * callbacks capture a copy of the App handle, not the reference passed in.
 */
#include "shell/window_setup.h"

#include <mutex>
#include <variant>

#include "firstparty/home.h"
#include "firstparty/main_window.h"
#include "platform/window.h"
#include "shell/link_policy.h"
#include "shell/page_global.h"
#include "signin/deep_link.h"
#include "signin/start.h"
#include "update/update_flow.h"

namespace zanvo::shell {

base::Result<void> setup_main_window(platform::App& app) {
  const config::WindowConfig* definition = app.config().window(firstparty::kMainWindow);
  if (definition == nullptr) {
    platform::fatal(
        "the app configuration must define the window \"main\" with create false; it defines "
        "no window labelled \"main\"");
  }

  // Only an external URL is recorded; the sign-in start reads Home::url as its fallback return
  // page, so any other URL kind leaves it as it was.
  if (const auto* external = std::get_if<config::ExternalUrl>(&definition->url)) {
    auto& home = app.state<firstparty::Home>();
    std::lock_guard lock(home.mutex);
    home.url = external->url;
  }

  const std::string scheme = signin::deep_link_scheme(app);
  const auto& package = app.config().package;
  // The platform member is always "macos" here.
  std::string script =
      page_global_script(package.name, package.version.to_string(), "macos", scheme);

  const platform::App handle = app;
  platform::WindowBuilder builder(app, *definition);
  builder.initialization_script(std::move(script))
      .on_navigation([handle](const base::Url& url, platform::Gesture gesture) {
        return on_main_navigation(handle, url, gesture);
      })
      .on_new_window([handle](const base::Url& url, const platform::NewWindowFeatures& features,
                              platform::Gesture gesture) {
        return on_main_new_window(handle, url, features, gesture);
      })
      .on_page_load([](const base::Url&) {});
  auto window = builder.build();
  // The error is returned before the listener and the update check are set up.
  if (!window) return base::error_of(window);

  app.listen("deep-link://new-url",
             [handle](const platform::Event& event) { signin::on_deep_link_urls(handle, event); });

  // A failure to report the launch URLs is the same as having none.
  if (auto launched = app.deep_link_current(); launched && *launched) {
    // The result and its optional list must both be present; each URL goes through the same
    // routing as later links.
    for (const auto& url : **launched) signin::handle_deep_link(app, url);
  }

  app.spawn([handle] { update::check_for_updates_task(handle, /*interactive=*/false); });
  return {};
}

}  // namespace zanvo::shell
