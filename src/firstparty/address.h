// The address tests shared by the link policy, the sign-in start and the deep-link router.
// Pure functions, safe on any thread.
#pragma once

#include <string_view>

#include "base/url.h"

namespace zanvo::firstparty {

// An https address on a first-party host (an application host of the build's host table),
// with no port, user or password.
bool is_our_page(const base::Url& url);

// The platform's own content: about:blank and about:srcdoc, blob: addresses made by the
// built-in content or a first-party page, its internal schemes, and http(s) on its local
// host name (where the platform itself lets nothing load).
bool is_internal_url(const base::Url& url);

// True when `text` holds a byte other than ASCII letters, digits, "-", ".", "/" and "_".
bool has_unsafe_chars(std::string_view text);

}  // namespace zanvo::firstparty
