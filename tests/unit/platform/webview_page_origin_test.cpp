/*
 * Checks how page addresses are classed by origin. `is_local_content` must hold only for the
 * platform's app scheme on `localhost`. `serves_nothing` must flag addresses under the platform's
 * own names that nothing answers.
 */
#include <gtest/gtest.h>

#include "base/url.h"
#include "platform/webview/page_origin.h"

namespace zanvo::platform::webview {
namespace {

// The scheme is matched without regard to case. Host names under the loopback domain, at any port
// and with either scheme, count as not local, and so do look-alike hosts, query strings and
// subdomains.
TEST(WebviewPageOrigin, LocalContentIsOnlyWhatThePlatformServes) {
  struct Case {
    const char* url;
    bool local;
  };
  const Case cases[] = {
      {"zanvo-app://localhost/index.html", true},
      {"ZANVO-APP://localhost/", true},
      // Served by nobody, or by whatever listens on the loopback: never local.
      {"zanvo-file://localhost/tmp/a.html", false},
      {"https://zanvo.localhost/", false},
      {"http://zanvo.localhost/", false},
      {"http://zanvo.localhost:8080/page", false},
      {"https://ZANVO.LOCALHOST/x", false},
      {"https://app.zanvo.test/", false},
      {"https://zanvo.localhost.evil.test/", false},
      {"https://evil.test/?zanvo.localhost", false},
      {"https://sub.zanvo.localhost/", false},
      {"ftp://zanvo.localhost/", false},
      {"about:blank", false},
      {"", false},
      {"not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_local_content(c.url), c.local) << c.url;
}

// Plain and TLS web addresses on exactly `zanvo.localhost` are flagged, with any port or host
// case, and so is every address in the file scheme, with or without a host. The app scheme,
// subdomains, suffixed hosts and other schemes such as ws are not flagged.
TEST(WebviewPageOrigin, AddressesUnderThePlatformsNamesThatServeNothing) {
  struct Case {
    const char* url;
    bool unserved;
  };
  const Case cases[] = {
      {"http://zanvo.localhost/", true},
      {"http://zanvo.localhost:80/", true},
      {"https://zanvo.localhost:8443/page?x=1", true},
      {"https://ZANVO.localhost/", true},
      {"zanvo-file://localhost/etc/hostname", true},
      {"zanvo-file:///x", true},
      {"zanvo-app://localhost/index.html", false},
      {"https://app.zanvo.test/", false},
      {"https://sub.zanvo.localhost/", false},
      {"https://zanvo.localhost.evil.test/", false},
      {"ws://zanvo.localhost/", false},
      {"about:blank", false},
  };
  for (const Case& c : cases) {
    // Every case here must parse, since `serves_nothing` takes only a parsed address.
    std::optional<base::Url> url = base::Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(serves_nothing(*url), c.unserved) << c.url;
  }
}

}  // namespace
}  // namespace zanvo::platform::webview
