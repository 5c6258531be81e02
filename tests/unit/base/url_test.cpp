// The program's own URL cases, beyond the web-platform-tests data.
#include "base/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zanvo::base {
namespace {

const char* show(std::optional<std::string_view> v) { return v ? "present" : "absent"; }

struct ParseCase {
  const char* name;
  const char* input;
  const char* href;  // nullptr: must fail
  const char* host;  // nullptr: null host
  int port;          // -1: none
  const char* path;
  const char* query;     // nullptr: absent
  const char* fragment;  // nullptr: absent
  bool opaque;
};

constexpr ParseCase kParseCases[] = {
    {"default https port dropped", "https://app.zanvo.test:443/x", "https://app.zanvo.test/x",
     "app.zanvo.test", -1, "/x", nullptr, nullptr, false},
    {"other port kept", "https://app.zanvo.test:8443/x", "https://app.zanvo.test:8443/x",
     "app.zanvo.test", 8443, "/x", nullptr, nullptr, false},
    {"scheme and host lower-cased", "HTTPS://APP.Zanvo.TEST", "https://app.zanvo.test/",
     "app.zanvo.test", -1, "/", nullptr, nullptr, false},
    {"navigation address", "https://app.zanvo.test/dashboard?tab=1#x",
     "https://app.zanvo.test/dashboard?tab=1#x", "app.zanvo.test", -1, "/dashboard", "tab=1", "x",
     false},
    {"empty query and fragment are present", "https://a.test/?#", "https://a.test/?#", "a.test", -1,
     "/", "", "", false},
    {"mailto is opaque", "mailto:someone@example.com?subject=hi",
     "mailto:someone@example.com?subject=hi", nullptr, -1, "someone@example.com", "subject=hi",
     nullptr, true},
    {"tel is opaque", "tel:+1-555-0100", "tel:+1-555-0100", nullptr, -1, "+1-555-0100", nullptr,
     nullptr, true},
    {"about:blank", "about:blank", "about:blank", nullptr, -1, "blank", nullptr, nullptr, true},
    {"own scheme keeps its host", "zanvoai://open?code=abc&ds=xyz",
     "zanvoai://open?code=abc&ds=xyz", "open", -1, "", "code=abc&ds=xyz", nullptr, false},
    {"own scheme host is not lower-cased", "zanvoai://Open/x", "zanvoai://Open/x", "Open", -1, "/x",
     nullptr, nullptr, false},
    {"IPv4 in hex and short form", "http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1", -1, "/",
     nullptr, nullptr, false},
    {"IPv6 compressed", "http://[2001:DB8:0:0:0:0:0:1]:80/", "http://[2001:db8::1]/",
     "[2001:db8::1]", -1, "/", nullptr, nullptr, false},
    {"dot segments resolved", "https://a.test/a/./b/../c/%2e%2E/d", "https://a.test/a/d", "a.test",
     -1, "/a/d", nullptr, nullptr, false},
    {"spaces and quotes encoded per component", "https://a.test/a b?c d\"'#e f`",
     "https://a.test/a%20b?c%20d%22%27#e%20f%60", "a.test", -1, "/a%20b", "c%20d%22%27", "e%20f%60",
     false},
    {"tabs and newlines removed, edges trimmed", " \thttps://a.\ntest/x\r\n ", "https://a.test/x",
     "a.test", -1, "/x", nullptr, nullptr, false},
    {"IDNA host",
     "https://B\xC3\xBC"
     "cher.de/",
     "https://xn--bcher-kva.de/", "xn--bcher-kva.de", -1, "/", nullptr, nullptr, false},
    {"invalid UTF-8 becomes U+FFFD", "https://a.test/\xFF", "https://a.test/%EF%BF%BD", "a.test",
     -1, "/%EF%BF%BD", nullptr, nullptr, false},
    {"empty input fails", "", nullptr, nullptr, -1, "", nullptr, nullptr, false},
    {"relative without base fails", "/dashboard", nullptr, nullptr, -1, "", nullptr, nullptr,
     false},
    {"port out of range fails", "https://a.test:65536/", nullptr, nullptr, -1, "", nullptr, nullptr,
     false},
    {"special URL without host fails", "https:///", nullptr, nullptr, -1, "", nullptr, nullptr,
     false},
    {"forbidden host code point fails", "https://a<b/", nullptr, nullptr, -1, "", nullptr, nullptr,
     false},
    {"bad IPv4 fails", "http://1.2.3.256/", nullptr, nullptr, -1, "", nullptr, nullptr, false},
    {"bad IPv6 fails", "http://[1::2::3]/", nullptr, nullptr, -1, "", nullptr, nullptr, false},
};

TEST(Url, ParseTable) {
  for (const auto& c : kParseCases) {
    SCOPED_TRACE(c.name);
    const auto url = Url::parse(c.input);
    if (!c.href) {
      EXPECT_FALSE(url) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->host().has_value(), c.host != nullptr);
    if (c.host && url->host()) {
      EXPECT_EQ(*url->host(), c.host);
    }
    EXPECT_EQ(url->port() ? int{*url->port()} : -1, c.port);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query().has_value(), c.query != nullptr) << show(url->query());
    if (c.query && url->query()) {
      EXPECT_EQ(*url->query(), c.query);
    }
    EXPECT_EQ(url->fragment().has_value(), c.fragment != nullptr) << show(url->fragment());
    if (c.fragment && url->fragment()) {
      EXPECT_EQ(*url->fragment(), c.fragment);
    }
    EXPECT_EQ(url->has_opaque_path(), c.opaque);
    // The serialization is stable: parsing it again gives the same URL.
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->href(), url->href());
  }
}

TEST(Url, Credentials) {
  struct Case {
    const char* name;
    const char* input;
    const char* username;
    const char* password;
    const char* href;
  };
  constexpr Case kCases[] = {
      {"user and password", "https://user:pa%20ss@a.test/", "user", "pa%20ss",
       "https://user:pa%20ss@a.test/"},
      {"empty password dropped", "https://user:@a.test/", "user", "", "https://user@a.test/"},
      {"password only", "https://:secret@a.test/", "", "secret", "https://:secret@a.test/"},
      {"second @ belongs to the user info", "https://a@b@c.test/", "a%40b", "",
       "https://a%40b@c.test/"},
      {"user info encoded", "https://us er:p;w@a.test/", "us%20er", "p%3Bw",
       "https://us%20er:p%3Bw@a.test/"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->username(), c.username);
    EXPECT_EQ(url->password(), c.password);
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(Url, RelativeResolution) {
  const auto base = Url::parse("https://app.zanvo.test/a/b/c?q#f");
  ASSERT_TRUE(base);
  struct Case {
    const char* input;
    const char* href;
  };
  constexpr Case kCases[] = {
      {"d", "https://app.zanvo.test/a/b/d"},      {"../d", "https://app.zanvo.test/a/d"},
      {"/d", "https://app.zanvo.test/d"},         {"?x", "https://app.zanvo.test/a/b/c?x"},
      {"#y", "https://app.zanvo.test/a/b/c?q#y"}, {"", "https://app.zanvo.test/a/b/c?q"},
      {"//other.test/z", "https://other.test/z"}, {"\\\\other.test\\z", "https://other.test/z"},
      {"mailto:x@y.test", "mailto:x@y.test"},
  };
  for (const auto& c : kCases) {
    const auto url = Url::parse(c.input, &*base);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
  // An opaque-path base only takes a fragment.
  const auto mail = Url::parse("mailto:x@y.test");
  EXPECT_FALSE(Url::parse("z", &*mail));
  const auto with_fragment = Url::parse("#top", &*mail);
  ASSERT_TRUE(with_fragment);
  EXPECT_EQ(with_fragment->href(), "mailto:x@y.test#top");
}

TEST(Url, Origin) {
  struct Case {
    const char* input;
    const char* origin;
  };
  constexpr Case kCases[] = {
      {"https://app.zanvo.test:443/x", "https://app.zanvo.test"},
      {"http://a.test:8080/", "http://a.test:8080"},
      {"zanvoai://open?x", "null"},
      {"file:///tmp/x", "null"},
      {"blob:https://a.test/uuid", "https://a.test"},
      {"mailto:x@y.test", "null"},
  };
  for (const auto& c : kCases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
}

TEST(Url, QueryAndFragmentSetters) {
  auto url = Url::parse("https://app.zanvo.test/p?a=b#frag");
  ASSERT_TRUE(url);

  url->set_query(std::nullopt);
  EXPECT_EQ(url->href(), "https://app.zanvo.test/p#frag");
  EXPECT_FALSE(url->query());

  url->set_fragment(std::nullopt);
  EXPECT_EQ(url->href(), "https://app.zanvo.test/p");
  EXPECT_FALSE(url->fragment());

  url->set_query("a=b");
  EXPECT_EQ(url->href(), "https://app.zanvo.test/p?a=b");
  EXPECT_EQ(url->query(), "a=b");

  // The query is re-encoded as the parser would, "#" and "'" included, and a leading "?" is
  // kept as data (only the search setter strips it).
  url->set_query("?x y#z'");
  EXPECT_EQ(url->href(), "https://app.zanvo.test/p??x%20y%23z%27");

  url->set_query("");
  EXPECT_EQ(url->href(), "https://app.zanvo.test/p?");
  EXPECT_EQ(url->query(), "");
  EXPECT_EQ(url->search(), "");

  url->set_fragment("a b#c");
  EXPECT_EQ(url->href(), "https://app.zanvo.test/p?#a%20b#c");
  EXPECT_EQ(url->fragment(), "a%20b#c");

  url->set_search("?q=1");
  url->set_hash("#h");
  EXPECT_EQ(url->href(), "https://app.zanvo.test/p?q=1#h");
  url->set_search("");
  url->set_hash("");
  EXPECT_EQ(url->href(), "https://app.zanvo.test/p");
}

TEST(Url, PathSetter) {
  auto url = Url::parse("https://app.zanvo.test/old?q#f");
  ASSERT_TRUE(url);
  url->set_path("/new path/../x");
  EXPECT_EQ(url->href(), "https://app.zanvo.test/x?q#f");
  url->set_path("no-slash");
  EXPECT_EQ(url->path(), "/no-slash");
  url->set_path("");
  EXPECT_EQ(url->path(), "/");
  url->set_path("/a?b#c");
  EXPECT_EQ(url->href(), "https://app.zanvo.test/a%3Fb%23c?q#f");

  // An opaque path cannot be set.
  auto mail = Url::parse("mailto:x@y.test");
  mail->set_path("/z");
  EXPECT_EQ(mail->href(), "mailto:x@y.test");
}

TEST(Url, ComponentsStayValidAfterCopy) {
  auto url = Url::parse("https://u:p@app.zanvo.test:8443/p?q#f");
  ASSERT_TRUE(url);
  const Url copy = *url;
  url->set_query(std::nullopt);
  EXPECT_EQ(copy.username(), "u");
  EXPECT_EQ(copy.password(), "p");
  EXPECT_EQ(copy.host(), "app.zanvo.test");
  EXPECT_EQ(copy.port(), 8443);
  EXPECT_EQ(copy.query(), "q");
  EXPECT_EQ(copy.fragment(), "f");
  EXPECT_FALSE(copy == *url);
}

TEST(Url, DefaultConstructedIsEmpty) {
  const Url url;
  EXPECT_EQ(url.href(), "");
  EXPECT_EQ(url.scheme(), "");
  EXPECT_FALSE(url.host());
  EXPECT_FALSE(url.port());
  EXPECT_EQ(url.path(), "");
  EXPECT_FALSE(url.query());
  EXPECT_FALSE(url.fragment());
  EXPECT_EQ(url.search(), "");
  EXPECT_EQ(url.hash(), "");
}

}  // namespace
}  // namespace zanvo::base
