// What stays in the main window: first-party pages and the platform's own addresses. Every
// other address is offered to the sign-in start and then leaves through the opener.
#pragma once

#include "base/url.h"
#include "platform/app.h"
#include "platform/window.h"

namespace zanvo::shell {

enum class AddressKind { kOurPage, kInternal, kOutside };

// The side-effect-free part of both decisions.
AddressKind classify_address(const base::Url& url);

// True lets a main-frame navigation proceed; an outside address is cancelled and opened in
// the browser (rewritten first when it starts a sign-in), with the request's `gesture`.
bool on_main_navigation(const platform::App& app, const base::Url& url, platform::Gesture gesture);

// Never creates a window: a first-party address loads in the main window, an internal one
// is dropped, any other goes to the browser like a cancelled navigation.
platform::NewWindowResponse on_main_new_window(const platform::App& app, const base::Url& url,
                                               const platform::NewWindowFeatures& features,
                                               platform::Gesture gesture);

}  // namespace zanvo::shell
