// Starting a browser sign-in: the OAuth start or the CRM's outreach Google connection,
// rewritten so that the system browser completes it and the code comes back to us.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/url.h"
#include "platform/app.h"

namespace zanvo::signin {

// The program's own URL scheme from AppConfig; empty when none is configured.
std::string deep_link_scheme(const platform::App& app);

// The address to open in the browser, and where the session goes afterwards.
struct SignInRewrite {
  base::Url open;
  std::optional<base::Url> return_to;  // absent for the outreach connection
};

// The pure part of the start: nothing when `url` is not a sign-in start we handle (wrong
// scheme, host or path, outreach without "start", empty `scheme`, OAuth without a target).
std::optional<SignInRewrite> rewrite_sign_in_start(const base::Url& url,
                                                   const std::optional<base::Url>& home,
                                                   std::string_view scheme, std::string_view ds,
                                                   std::string_view challenge);

// When `url` starts a sign-in, records a fresh attempt in PendingSignIn and returns the
// address to open in the browser instead; otherwise returns nothing and records nothing.
// Takes the Home lock and then the PendingSignIn lock, never both at once.
std::optional<base::Url> start_browser_sign_in(const platform::App& app, const base::Url& url);

}  // namespace zanvo::signin
