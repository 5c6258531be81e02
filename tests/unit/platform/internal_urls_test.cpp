/*
 * Checks that own_address sorts parsed URLs three ways. The zanvo-app scheme, in any case, is
 * built-in. The zanvo-file scheme, and http or https on exactly the host zanvo.localhost with any
 * port or case, are unserved. Everything else is none: a trailing-dot host, a subdomain, a longer
 * host, the name only in a query, another scheme, a blob URL wrapping zanvo-app, plain localhost,
 * or file.
 */
#include "platform/internal_urls.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/url.h"

namespace zanvo::platform {
namespace {

TEST(OwnAddress, SortsThePlatformsOwnNamesFromEverythingElse) {
  struct Case {
    const char* url;
    OwnAddress kind;
  };
  const Case cases[] = {
      {"zanvo-app://localhost/index.html", OwnAddress::kBuiltIn},
      {"ZANVO-APP://localhost/", OwnAddress::kBuiltIn},
      {"zanvo-app:relative", OwnAddress::kBuiltIn},
      {"zanvo-file://localhost/tmp/a.html", OwnAddress::kUnserved},
      {"zanvo-file:///x", OwnAddress::kUnserved},
      {"http://zanvo.localhost/", OwnAddress::kUnserved},
      {"https://zanvo.localhost:8443/page?x=1", OwnAddress::kUnserved},
      {"https://ZANVO.LOCALHOST/x", OwnAddress::kUnserved},
      {"https://zanvo.localhost./", OwnAddress::kNone},
      {"https://sub.zanvo.localhost/", OwnAddress::kNone},
      {"https://zanvo.localhost.evil.test/", OwnAddress::kNone},
      {"https://evil.test/?zanvo.localhost", OwnAddress::kNone},
      {"ws://zanvo.localhost/", OwnAddress::kNone},
      {"ftp://zanvo.localhost/", OwnAddress::kNone},
      {"http://localhost/", OwnAddress::kNone},
      {"https://app.zanvo.test/", OwnAddress::kNone},
      {"blob:zanvo-app://localhost/0b9e", OwnAddress::kNone},
      {"about:blank", OwnAddress::kNone},
      {"file:///etc/passwd", OwnAddress::kNone},
  };
  for (const Case& c : cases) {
    std::optional<base::Url> url = base::Url::parse(c.url);
    // Asserting the parse first keeps a string the parser rejects from showing up as a wrong kind,
    // and streaming the text names the failing case.
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(own_address(*url), c.kind) << c.url;
  }
}

}  // namespace
}  // namespace zanvo::platform
