/*
 * Checks compiling URL patterns made of a scheme, a host and an optional path prefix ending in
 * '*', and matching parsed URLs against them. Every richer pattern form must be refused with a
 * fixed error prefix.
 */
#include "base/url_pattern.h"

#include <gtest/gtest.h>

namespace zanvo::base {
namespace {

TEST(UrlPattern, GrantPatternMatching) {
  const auto pattern = UrlPattern::compile("https://app.zanvo.test/*");
  ASSERT_TRUE(pattern) << pattern.error();
  EXPECT_EQ(pattern->text(), "https://app.zanvo.test/*");
  struct Case {
    const char* address;
    bool matches;
  };
  // The host matches regardless of case, the default port 443 equals no port, and user info is
  // ignored. Another port, another scheme, a subdomain, a longer or shorter host, or the host
  // appearing only in the path all fail.
  constexpr Case kCases[] = {
      {"https://app.zanvo.test/", true},
      {"https://app.zanvo.test", true},
      {"https://app.zanvo.test/dashboard/x?tab=1#frag", true},
      {"https://APP.ZANVO.TEST/x", true},
      {"https://app.zanvo.test:443/x", true},
      {"https://user:pw@app.zanvo.test/x", true},
      {"https://app.zanvo.test:8443/x", false},
      {"http://app.zanvo.test/x", false},
      {"wss://app.zanvo.test/x", false},
      {"https://evil.app.zanvo.test/x", false},
      {"https://app.zanvo.test.evil.test/x", false},
      {"https://xapp.zanvo.test/x", false},
      {"https://app.zanvo.tes/x", false},
      {"https://evil.test/https://app.zanvo.test/", false},
  };
  for (const auto& c : kCases) {
    const auto url = Url::parse(c.address);
    ASSERT_TRUE(url) << c.address;
    EXPECT_EQ(pattern->matches(*url), c.matches) << c.address;
  }
}

TEST(UrlPattern, PathForms) {
  struct Case {
    const char* pattern;
    const char* address;
    bool matches;
  };
  constexpr Case kCases[] = {
      {"https://a.test", "https://a.test/any/path", true},
      {"https://a.test/", "https://a.test/any/path", true},
      {"https://a.test/docs/*", "https://a.test/docs/", true},
      {"https://a.test/docs/*", "https://a.test/docs/x/y", true},
      {"https://a.test/docs/*", "https://a.test/docs", false},
      {"https://a.test/docs/*", "https://a.test/docsx", false},
      {"https://a.test/docs", "https://a.test/docs", true},
      {"https://a.test/docs", "https://a.test/docs/", false},
      {"https://a.test/a b", "https://a.test/a%20b", true},
  };
  for (const auto& c : kCases) {
    const auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
    const auto url = Url::parse(c.address);
    ASSERT_TRUE(url) << c.address;
    EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " against " << c.address;
  }
}

TEST(UrlPattern, UnsupportedPatternsFailToCompile) {
  // The refused forms include missing or wildcard schemes and hosts, ports, user info, a '*'
  // anywhere but the end, named or grouped path parts, queries, fragments, and empty or spaced
  // hosts.
  constexpr const char* kPatterns[] = {
      "",
      "app.zanvo.test/*",
      "mailto:*",
      "*://app.zanvo.test/*",
      "https://*.zanvo.test/*",
      "https://*",
      "https://app.zanvo.test:8443/*",
      "https://user@app.zanvo.test/*",
      "https://app.zanvo.test/*/x",
      "https://app.zanvo.test/:id",
      "https://app.zanvo.test/(a|b)",
      "https://app.zanvo.test/*?q=1",
      "https://app.zanvo.test/#x",
      "https://a b/*",
      "https:///*",
  };
  for (const char* text : kPatterns) {
    const auto pattern = UrlPattern::compile(text);
    ASSERT_FALSE(pattern) << "compiled: " << text;
    // rfind with a start of 0 looks for a match only at position 0, so this checks that the
    // message begins with the prefix.
    EXPECT_EQ(pattern.error().rfind("unsupported URL pattern: ", 0), 0u) << pattern.error();
  }
}

}  // namespace
}  // namespace zanvo::base
