/*
 * Parses the JSON rule list from unserved_rule_source() and checks that it holds one block rule
 * whose case-insensitive url-filter catches every load on the zanvo.localhost host and nothing
 * else.
 */
#include <gtest/gtest.h>

#include <regex>

#include "base/json.h"
#include "platform/gtk/unserved_filter.h"

namespace zanvo::platform::gtk {
namespace {

TEST(GtkUnservedFilter, OneBlockingRuleForEveryLoadOnTheLocalHostName) {
  const base::Json rules = base::Json::parse(unserved_rule_source());
  ASSERT_TRUE(rules.is_array());
  ASSERT_EQ(rules.size(), 1u);
  const base::Json& rule = rules[0];
  EXPECT_EQ(rule["action"], base::Json({{"type", "block"}}));
  EXPECT_EQ(rule["trigger"]["url-filter-is-case-sensitive"], false);
  // No resource-type or domain limits: pages, frames, scripts, images, fetches, sockets.
  EXPECT_EQ(rule["trigger"].size(), 2u);

  // regex_search finds a match anywhere in the address, so the pattern itself must anchor on the
  // scheme and host; icase mirrors url-filter-is-case-sensitive being false.
  const std::regex filter(rule["trigger"]["url-filter"].get<std::string>(),
                          std::regex::ECMAScript | std::regex::icase);
  struct Case {
    const char* url;
    bool blocked;
  };
  // Only http, https, ws and wss on exactly zanvo.localhost are caught; a prefixed or suffixed
  // host, a look-alike with another character for the dot, the name inside a query and the
  // zanvo-app scheme are not.
  const Case cases[] = {
      {"http://zanvo.localhost/", true},
      {"https://zanvo.localhost/page", true},
      {"http://zanvo.localhost:8080/x", true},
      {"ws://zanvo.localhost/socket", true},
      {"wss://zanvo.localhost:443/socket", true},
      {"HTTP://ZANVO.LOCALHOST/", true},
      {"http://zanvo.localhost.evil.test/", false},
      {"http://sub.zanvo.localhost/", false},
      {"http://xzanvo.localhost/", false},
      {"http://zanvoxlocalhost/", false},
      {"https://app.zanvo.test/?next=http://zanvo.localhost/", false},
      {"zanvo-app://localhost/index.html", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::regex_search(c.url, filter), c.blocked) << c.url;
  }
}

}  // namespace
}  // namespace zanvo::platform::gtk
