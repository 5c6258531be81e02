// The one way an address leaves the program: to the system's default handler.
#pragma once

#include <string_view>

#include "base/form_urlencoded.h"
#include "base/url.h"
#include "platform/app.h"

namespace zanvo::shell {

// The pairs whose key is not one of the four session-token keys, in their order.
base::form_urlencoded::Pairs strip_token_pairs(const base::form_urlencoded::Pairs& pairs);

// `url` without the session tokens a finished sign-in puts into first-party addresses: the
// whole fragment when one of its pairs carries a token key, and the token pairs of the query
// (the query is left byte for byte as it was when it carries none).
base::Url without_session_tokens(base::Url url);

// https, http, mailto, tel and sms: the schemes the system may handle for us.
bool is_allowed_scheme(std::string_view scheme);

// Strips the session tokens, then hands the address to the system's default handler when its
// scheme is allowed; refuses it with a diagnostic line otherwise. `gesture`: whether a user's
// gesture is behind it (see App::open_url).
void open_in_browser(const platform::App& app, const base::Url& url, platform::Gesture gesture);

}  // namespace zanvo::shell
