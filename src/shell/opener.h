// The one way an address leaves the program: to the system's default handler.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string_view>

#include "base/form_urlencoded.h"
#include "base/line_limit.h"
#include "base/url.h"
#include "platform/app.h"

namespace zanvo::shell {

// The opener's lines (a refused scheme, an address the system could not open), under the
// application's management: a page can send addresses in a loop, one line each, so they are
// limited (see base::LineLimiter). `clock` times them (tests hand in their own).
struct OpenerLines {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit OpenerLines(Clock steady_clock = &std::chrono::steady_clock::now)
      : clock(std::move(steady_clock)) {}

  std::mutex mutex;  // guards both limiters
  base::LineLimiter refused{3, {"refused", "with any scheme"}};
  base::LineLimiter not_opened{3, {"left", "at all"}};
  const Clock clock;
};

// The pairs whose key is not one of the four session-token keys, in their order.
base::form_urlencoded::Pairs strip_token_pairs(const base::form_urlencoded::Pairs& pairs);

// `url` without the session tokens a finished sign-in puts into first-party addresses: the
// whole fragment when one of its pairs carries a token key, and the token pairs of the query
// (the query is left byte for byte as it was when it carries none).
base::Url without_session_tokens(base::Url url);

// https, http, mailto, tel and sms: the schemes the system may handle for us.
bool is_allowed_scheme(std::string_view scheme);

// Strips the session tokens, then hands the address to the system's default handler when its
// scheme is allowed; refuses it with a diagnostic line otherwise (through the app's
// OpenerLines). `gesture`: whether a user's gesture is behind it (see App::open_url).
void open_in_browser(const platform::App& app, const base::Url& url, platform::Gesture gesture);

}  // namespace zanvo::shell
