// The proxy for the program's own HTTP requests, as the desktop's settings name it: asked of
// GIO's default proxy resolver per request, which is what the web view follows, so pages and
// the program's own requests take the same way out.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GProxyResolver GProxyResolver;  // NOLINT: GIO's own declaration

namespace zanvo::platform::proxy {

struct Route {
  enum class Kind {
    kDefault,  // no answer from the desktop: the HTTP client's own defaults
    kDirect,   // the desktop says: no proxy
    kProxy,    // through `uri`
  };
  Kind kind = Kind::kDefault;
  std::string uri;
};

// At most this long for one answer (a PAC script may sit on a slow or hostile server).
inline constexpr std::chrono::milliseconds kLookupLimit{5000};
// Answers longer than this are skipped, and no more than kMaxAnswers are looked at.
inline constexpr std::size_t kMaxUriLength = 2048;
inline constexpr std::size_t kMaxAnswers = 32;

// Picks the first answer the HTTP client can use: "direct://" or an http, https, socks4,
// socks4a, socks5 or socks5h proxy; nothing usable gives kDefault.
Route choose(const std::vector<std::string>& answers);

// The route for `url` through `resolver` (nullptr: GIO's default), waiting at most `limit`.
// A failed or late lookup gives kDefault.
Route route_for(std::string_view url, GProxyResolver* resolver = nullptr,
                std::chrono::milliseconds limit = kLookupLimit);

}  // namespace zanvo::platform::proxy
