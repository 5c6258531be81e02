/*
 * Checks is_local_content: it is true for the zanvo-app and zanvo-file schemes, and for http or
 * https on exactly the host zanvo.localhost, with any port and in any letter case; subdomains,
 * longer hosts, the name inside a query, other schemes and text that is no URL are not local.
 */
#include <gtest/gtest.h>

#include "platform/gtk/page_origin.h"

namespace zanvo::platform::gtk {
namespace {

TEST(GtkPageOrigin, LocalContentIsTheInternalSchemesAndTheLocalHost) {
  struct Case {
    const char* url;
    bool local;
  };
  const Case cases[] = {
      {"zanvo-app://localhost/index.html", true},
      {"ZANVO-APP://localhost/", true},
      {"zanvo-file://localhost/tmp/a.html", true},
      {"https://zanvo.localhost/", true},
      {"http://zanvo.localhost:8080/page", true},
      {"https://ZANVO.LOCALHOST/x", true},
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

}  // namespace
}  // namespace zanvo::platform::gtk
