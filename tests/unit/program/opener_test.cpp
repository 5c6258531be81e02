#include "shell/opener.h"

#include <gtest/gtest.h>

#include <string>

#include "program_fixture.h"
#include "zanvo/build_settings.h"

namespace zanvo::program_test {
namespace {

const std::string kPage = std::string("https://") + settings::kAppHost + "/p";

TEST(StripTokenPairs, KeepsOtherPairsInOrder) {
  const base::form_urlencoded::Pairs pairs = {
      {"a", "1"},
      {"access_token", "x"},
      {"b", "2"},
      {"refresh_token", "y"},
      {"provider_token", "z"},
      {"Access_Token", "kept"},
      {"provider_refresh_token", "w"},
      {"c", "access_token"},
  };
  const base::form_urlencoded::Pairs expected = {
      {"a", "1"}, {"b", "2"}, {"Access_Token", "kept"}, {"c", "access_token"}};
  EXPECT_EQ(shell::strip_token_pairs(pairs), expected);
}

TEST(WithoutSessionTokens, StripsFragmentsAndQueryPairs) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"token in fragment takes the whole fragment",
       kPage + "#access_token=abc&expires_in=3600&token_type=bearer", kPage},
      {"token later in the fragment still takes it all", kPage + "#x=1&refresh_token=r", kPage},
      {"percent-encoded token key in the fragment", kPage + "#access%5Ftoken=a&b=c", kPage},
      {"plain anchor stays", kPage + "#section-2", kPage + "#section-2"},
      {"anchor with a token value only stays", kPage + "#x=access_token",
       kPage + "#x=access_token"},
      {"key differing in case stays", kPage + "#Access_Token=a", kPage + "#Access_Token=a"},
      {"query token between two pairs, re-encoded", kPage + "?a=x%20y&refresh_token=r&b=%7E*",
       kPage + "?a=x+y&b=%7E*"},
      {"query of only tokens loses its ?", kPage + "?access_token=a&provider_token=p", kPage},
      {"query without token is kept byte for byte", kPage + "?a=x%20y&b=%7e&c",
       kPage + "?a=x%20y&b=%7e&c"},
      {"token in fragment leaves the query untouched", kPage + "?a=%20#access_token=t",
       kPage + "?a=%20"},
      {"token in query leaves the fragment untouched", kPage + "?refresh_token=r&k=v#frag",
       kPage + "?k=v#frag"},
      {"both stripped", kPage + "?k=v&access_token=a#access_token=b&x=y", kPage + "?k=v"},
      {"empty query stays", kPage + "?", kPage + "?"},
      {"mailto untouched", "mailto:someone@example.test?subject=Hi%20there",
       "mailto:someone@example.test?subject=Hi%20there"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::without_session_tokens(url(c.in)).href(), c.out) << c.name;
  }
}

TEST(OpenInBrowser, HandsAllowedSchemesToTheSystem) {
  ProgramApp program;
  const std::string addresses[] = {
      kPage + "?refresh_token=r&a=1", "http://example.test/x",
      "mailto:someone@example.test",  "tel:+15551234",
      "sms:+15551234?body=hi",
  };
  const auto lines = diag_lines([&] {
    for (const auto& address : addresses)
      shell::open_in_browser(program.app(), url(address), platform::Gesture::kUser);
  });
  EXPECT_TRUE(lines.empty());
  const std::vector<std::string> expected = {kPage + "?a=1", "http://example.test/x",
                                             "mailto:someone@example.test", "tel:+15551234",
                                             "sms:+15551234?body=hi"};
  EXPECT_EQ(program.backend().opened, expected);
}

TEST(OpenInBrowser, RefusesOtherSchemesNamingOnlyTheScheme) {
  ProgramApp program;
  struct Case {
    std::string address;
    std::string line;
  };
  const Case cases[] = {
      {"javascript:alert(1)",
       "[Zanvo] refused to open javascript outside the app (scheme not allowed)"},
      {"file:///etc/passwd", "[Zanvo] refused to open file outside the app (scheme not allowed)"},
      {"data:text/html,hi", "[Zanvo] refused to open data outside the app (scheme not allowed)"},
      {"FTP://example.test/", "[Zanvo] refused to open ftp outside the app (scheme not allowed)"},
  };
  for (const auto& c : cases) {
    const auto lines = diag_lines(
        [&] { shell::open_in_browser(program.app(), url(c.address), platform::Gesture::kUser); });
    EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.address;
  }
  EXPECT_TRUE(program.backend().opened.empty());
}

TEST(OpenInBrowser, ReportsAnOpenerFailureOnce) {
  ProgramApp program;
  program.backend().fail_open = true;
  const auto lines = diag_lines(
      [&] { shell::open_in_browser(program.app(), url(kPage), platform::Gesture::kUser); });
  EXPECT_EQ(lines, std::vector<std::string>{"[Zanvo] could not open the browser"});
}

TEST(OpenInBrowser, LeavesTheCallersUrlAlone) {
  ProgramApp program;
  const base::Url original = url(kPage + "#access_token=a");
  shell::open_in_browser(program.app(), original, platform::Gesture::kUser);
  EXPECT_EQ(original.href(), kPage + "#access_token=a");
  EXPECT_EQ(program.backend().opened, std::vector<std::string>{kPage});
}

}  // namespace
}  // namespace zanvo::program_test
