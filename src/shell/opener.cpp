#include "shell/opener.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "base/diag.h"

namespace zanvo::shell {
namespace {

constexpr std::array<std::string_view, 4> kSessionTokenKeys = {
    "access_token", "refresh_token", "provider_token", "provider_refresh_token"};
constexpr std::array<std::string_view, 5> kAllowedSchemes = {"https", "http", "mailto", "tel",
                                                             "sms"};

bool is_session_token_key(std::string_view key) {
  return std::find(kSessionTokenKeys.begin(), kSessionTokenKeys.end(), key) !=
         kSessionTokenKeys.end();
}

bool has_session_token(const base::form_urlencoded::Pairs& pairs) {
  return std::any_of(pairs.begin(), pairs.end(),
                     [](const auto& pair) { return is_session_token_key(pair.first); });
}

// Each scheme is its own subject, so a flood of one does not hide the first refusal of
// another. The limiter keeps its subjects for a minute, and a page chooses the scheme: those
// longer than any real one share a subject, so what is kept stays small.
constexpr std::size_t kLongestSchemeOwnSubject = 32;

std::string refused_subject(std::string_view scheme) {
  if (scheme.size() > kLongestSchemeOwnSubject) {
    return "with a scheme of more than " + std::to_string(kLongestSchemeOwnSubject) + " characters";
  }
  return "with the scheme " + std::string(scheme);
}

void write_limited(OpenerLines& lines, base::LineLimiter& limiter, std::string_view subject,
                   std::string_view line) {
  std::optional<std::string> text;
  {
    std::lock_guard lock(lines.mutex);
    text = limiter.line(subject, line, lines.clock());
  }
  if (text) base::diag(*text);
}

}  // namespace

base::form_urlencoded::Pairs strip_token_pairs(const base::form_urlencoded::Pairs& pairs) {
  base::form_urlencoded::Pairs kept;
  kept.reserve(pairs.size());
  for (const auto& pair : pairs) {
    if (!is_session_token_key(pair.first)) kept.push_back(pair);
  }
  return kept;
}

base::Url without_session_tokens(base::Url url) {
  if (const auto fragment = url.fragment()) {
    // A token anywhere in the fragment takes the whole fragment with it: what remains would
    // be the rest of a session (expiry, type) that has no business outside the app.
    if (has_session_token(base::form_urlencoded::parse(*fragment))) url.set_fragment(std::nullopt);
  }
  if (const auto query = url.query()) {
    const auto pairs = base::form_urlencoded::parse(*query);
    if (has_session_token(pairs)) {
      const auto kept = strip_token_pairs(pairs);
      if (kept.empty()) {
        url.set_query(std::nullopt);
      } else {
        url.set_query(base::form_urlencoded::serialize(kept));
      }
    }
  }
  return url;
}

bool is_allowed_scheme(std::string_view scheme) {
  return std::find(kAllowedSchemes.begin(), kAllowedSchemes.end(), scheme) != kAllowedSchemes.end();
}

void open_in_browser(const platform::App& app, const base::Url& url, platform::Gesture gesture) {
  const base::Url stripped = without_session_tokens(url);
  OpenerLines& lines = app.state<OpenerLines>();
  if (!is_allowed_scheme(stripped.scheme())) {
    write_limited(lines, lines.refused, refused_subject(stripped.scheme()),
                  "refused to open " + std::string(stripped.scheme()) +
                      " outside the app (scheme not allowed)");
    return;
  }
  if (!app.open_url(stripped.href(), std::nullopt, gesture)) {
    write_limited(lines, lines.not_opened, "that the system could not open",
                  "could not open the browser");
  }
}

}  // namespace zanvo::shell
