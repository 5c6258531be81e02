// Finishing a browser sign-in: redeem the code at the backend and show the result in the
// main window.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "base/url.h"
#include "platform/app.h"
#include "signin/pending.h"

namespace zanvo::signin {

// What the finishing task needs from outside; tests hand in their own.
struct FinishEnvironment {
  std::function<base::Result<base::Json>(const std::string& url, base::Json body)> post;
  std::function<std::chrono::system_clock::time_point()> wall_clock;
};
FinishEnvironment default_finish_environment();

// The session hand-off: `return_to` with ?desktop=<unix seconds> and the session pairs in its
// fragment. Error "no session in the answer" without both tokens.
base::Result<base::Url> session_hand_off(const base::Json& answer, base::Url return_to,
                                         std::int64_t unix_seconds);

// The CRM page that the outreach redeem names. Errors "no path in the answer", "bad path".
base::Result<base::Url> crm_hand_off(const base::Json& answer);

// Whole seconds since the Unix epoch; 0 before it.
std::int64_t unix_seconds(std::chrono::system_clock::time_point now);

// The task: token exchange (attempt with return_to) or outreach redeem, then navigation of
// the main window; a failure ends in a diagnostic line and a "Sign-in" dialog.
void finish_browser_sign_in(const platform::App& app, const SignInAttempt& attempt,
                            const std::string& code,
                            const FinishEnvironment& environment = default_finish_environment());

}  // namespace zanvo::signin
