/*
 * Checks the three address predicates in firstparty against tables of addresses built from the
 * build's host settings. is_our_page must accept only https addresses whose host exactly equals an
 * application host, with no user or password part and no port other than the 443 that the parser
 * drops. is_internal_url accepts a fixed set of platform addresses. has_unsafe_chars flags any
 * byte outside ASCII letters, digits and dash, dot, slash and underscore. Each failing expectation
 * prints its row name and address, so rows can be added without new assertions.
 */
#include "firstparty/address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "zanvo/build_settings.h"

namespace zanvo::program_test {
namespace {

// Held as std::string so the case tables can build addresses with operator+.
const std::string kApp = settings::kAppHost;
const std::string kCrm = settings::kCrmHost;
const std::string kAgency = settings::kAgencyHost;
const std::string kBackend = settings::kBackendHost;

// Changes only the ASCII letters a to z and leaves every other byte as is, so "ab-1" becomes
// "AB-1". The upper-cased host must still pass, because the parser lower-cases the host before
// is_our_page compares it.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// One table row: name labels the failure message, address is parsed with url, and expected is the
// predicate's answer.
struct AddressCase {
  const char* name;
  std::string address;
  bool expected;
};

TEST(IsOurPage, DecidesByExactSchemeHostPortAndCredentials) {
  // The rows pin exact matching. An explicit :443 is normalised away and passes. Port 8443, http,
  // wss, any user or password part, a subdomain, the host used as a suffix, and a trailing-dot
  // host all fail. A user with an empty password still fails, because the user part remains.
  const AddressCase cases[] = {
      {"main app root", "https://" + kApp + "/", true},
      {"main app with path, query, fragment", "https://" + kApp + "/a/b?x=1#frag", true},
      {"crm", "https://" + kCrm + "/deals", true},
      {"agency", "https://" + kAgency + "/", true},
      {"host in capitals is lower-cased by the parser", "https://" + upper(kApp) + "/", true},
      {"explicit 443 is dropped by the parser", "https://" + kApp + ":443/", true},
      {"port 8443", "https://" + kApp + ":8443/", false},
      {"http", "http://" + kApp + "/", false},
      {"user name", "https://user@" + kApp + "/", false},
      {"user and password", "https://user:pw@" + kApp + "/", false},
      {"empty password is dropped", "https://user:@" + kApp + "/", false},
      {"password only", "https://:pw@" + kApp + "/", false},
      {"backend host", "https://" + kBackend + "/", false},
      {"subdomain of a first-party host", "https://x." + kApp + "/", false},
      {"first-party host as a suffix", "https://" + kApp + ".evil.test/", false},
      {"trailing dot host", "https://" + kApp + "./", false},
      {"wss", "wss://" + kApp + "/", false},
      {"about:blank", "about:blank", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstparty::is_our_page(url(c.address)), c.expected) << c.name << ": " << c.address;
  }
}

// Every application host of the build's host table is first-party, and the host of any other
// entry (the backend, the maker's address) is not, unless it is an application host too.
TEST(IsOurPage, FollowsTheHostTable) {
  // Collects the values of the application-kind entries, which are the only ones expected to count
  // as first-party.
  std::vector<std::string> applications;
  for (const settings::HostSetting& entry : settings::kHostSettings) {
    if (entry.kind == settings::HostKind::kApplication) applications.emplace_back(entry.value);
  }
  // On an empty list every expected value would be false, and the loop below would prove nothing.
  ASSERT_FALSE(applications.empty());
  for (const settings::HostSetting& entry : settings::kHostSettings) {
    // An entry value may be a full URL or a bare host. If it parses and has a host, that host is
    // used; otherwise the raw value is taken as the host.
    const std::optional<base::Url> given = base::Url::parse(entry.value);
    const std::string host =
        given && given->host() ? std::string(*given->host()) : std::string(entry.value);
    // Decided by host equality with an application host, so a non-application entry that shares a
    // host with one is still expected to be first-party.
    const bool expected =
        std::find(applications.begin(), applications.end(), host) != applications.end();
    EXPECT_EQ(firstparty::is_our_page(url("https://" + host + "/p")), expected) << entry.name;
  }
}

TEST(IsInternalUrl, AcceptsOnlyThePlatformsOwnAddresses) {
  // Accepted: about:blank and about:srcdoc with any query or fragment; blob addresses whose inner
  // origin is a first-party page or the built-in zanvo-app content; the zanvo-app and zanvo-file
  // schemes; and http or https on exactly zanvo.localhost. A first-party https page itself is not
  // internal. Opaque or empty blob origins, plain localhost, file, data and javascript are
  // rejected.
  const AddressCase cases[] = {
      {"about:blank", "about:blank", true},
      {"about:srcdoc", "about:srcdoc", true},
      {"about:blank with a fragment", "about:blank#top", true},
      {"about:srcdoc with a query", "about:srcdoc?x", true},
      {"another about: page", "about:config", false},
      {"about: with a blank-looking path", "about:blankx", false},
      {"about: empty", "about:", false},
      {"blob of a first-party page",
       "blob:https://" + kApp + "/0b9e2c4e-1111-2222-3333-444455556666", true},
      {"blob of the built-in content", "blob:zanvo-app://localhost/0b9e2c4e-1111", true},
      {"blob of another origin", "blob:https://evil-app.zanvo.test/0b9e2c4e-1111", false},
      {"blob of a first-party host over http", "blob:http://" + kApp + "/0b9e2c4e-1111", false},
      {"blob of a first-party host on another port", "blob:https://" + kApp + ":8443/0b9e", false},
      {"blob of a first-party subdomain", "blob:https://sub." + kApp + "/0b9e", false},
      {"blob of an opaque maker", "blob:null/0b9e2c4e-1111", false},
      {"blob of nothing", "blob:", false},
      {"app scheme", "zanvo-app://localhost/index.html", true},
      {"file scheme", "zanvo-file://localhost/tmp/x.png", true},
      {"http on the local host name", "http://zanvo.localhost/index.html", true},
      {"https on the local host name", "https://zanvo.localhost/", true},
      {"local host name with another scheme", "ftp://zanvo.localhost/", false},
      {"subdomain of the local host name", "http://x.zanvo.localhost/", false},
      {"plain localhost", "http://localhost/", false},
      {"first-party page", "https://" + kApp + "/", false},
      {"file", "file:///etc/passwd", false},
      {"data", "data:text/html,hi", false},
      {"javascript", "javascript:alert(1)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstparty::is_internal_url(url(c.address)), c.expected)
        << c.name << ": " << c.address;
  }
}

TEST(HasUnsafeChars, AllowsOnlyLettersDigitsAndDashDotSlashUnderscore) {
  struct Case {
    const char* name;
    std::string text;
    bool unsafe;
  };
  // The empty string is not flagged. The NUL row is built with an explicit length of 3 so the
  // string is not cut at the NUL. The non-ASCII row is a two-byte UTF-8 sequence, and each of its
  // bytes lies outside the allowed class.
  const Case cases[] = {
      {"empty", "", false},
      {"safe path", "/deals/42/edit-now_v1.2", false},
      {"every safe class", "AZaz09-./_", false},
      {"percent", "/a%20b", true},
      {"question mark", "/a?b", true},
      {"hash", "a#b", true},
      {"tilde", "~user", true},
      {"space", "a b", true},
      {"colon", "a:b", true},
      {"backslash", "a\\b", true},
      {"nul byte", std::string("a\0b", 3), true},
      {"non-ASCII", "caf\xc3\xa9", true},
      {"DEL", "a\x7f", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstparty::has_unsafe_chars(c.text), c.unsafe) << c.name;
  }
}

}  // namespace
}  // namespace zanvo::program_test
