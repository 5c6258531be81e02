/*
 * Decides what the main window's navigation and new-window handlers do with an address.
 * First-party and platform addresses stay in the window; any other address goes through the
 * sign-in rewrite and then the opener, carrying the request's gesture.
 */
#include "shell/link_policy.h"

#include "firstparty/address.h"
#include "firstparty/main_window.h"
#include "shell/opener.h"
#include "signin/start.h"

namespace zanvo::shell {

AddressKind classify_address(const base::Url& url) {
  if (firstparty::is_our_page(url)) return AddressKind::kOurPage;
  if (firstparty::is_internal_url(url)) return AddressKind::kInternal;
  return AddressKind::kOutside;
}

bool on_main_navigation(const platform::App& app, const base::Url& url, platform::Gesture gesture) {
  // Both first-party pages and internal addresses load in place; only outside ones are cancelled
  // and sent to the browser.
  if (classify_address(url) != AddressKind::kOutside) return true;
  const auto rewritten = signin::start_browser_sign_in(app, url);
  open_in_browser(app, rewritten ? *rewritten : url, gesture);
  return false;
}

platform::NewWindowResponse on_main_new_window(const platform::App& app, const base::Url& url,
                                               const platform::NewWindowFeatures& features,
                                               platform::Gesture gesture) {
  (void)features;  // no window is ever made, so its features do not matter
  if (firstparty::is_our_page(url)) {
    if (const auto window = app.window(firstparty::kMainWindow)) (void)window->navigate(url);
    return platform::NewWindowResponse::kDeny;
  }
  // Unlike the navigation path, the sign-in rewrite is tried before the internal check, so an
  // internal address that it rewrites still goes to the browser.
  if (const auto rewritten = signin::start_browser_sign_in(app, url)) {
    open_in_browser(app, *rewritten, gesture);
  } else if (!firstparty::is_internal_url(url)) {
    open_in_browser(app, url, gesture);
  }
  // kDeny is returned on every path, so the engine never opens a window.
  return platform::NewWindowResponse::kDeny;
}

}  // namespace zanvo::shell
