/*
 * Tests the opener. strip_token_pairs and without_session_tokens remove session tokens from
 * addresses. open_in_browser hands allowed schemes to the fake backend, refuses other schemes with
 * a line naming just the scheme, and reports opener failures. The later tests call open_in_browser
 * in loops and advance the fixture's clock to show how repeated lines are limited: a few per
 * subject, then a notice, then silence for a minute, then a count of what went unlogged.
 */
#include "shell/opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "zanvo/build_settings.h"

namespace zanvo::program_test {
namespace {

const std::string kPage = std::string("https://") + settings::kAppHost + "/p";

TEST(StripTokenPairs, KeepsOtherPairsInOrder) {
  // Keys match exactly. The four token keys are removed, while a key differing in case and a token
  // name used as a value stay, in their original order.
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
  // A token key anywhere in the fragment, matched after percent-decoding, drops the whole
  // fragment. In the query only token pairs go: a changed query is re-encoded as form data, with a
  // space as +, while an untouched query keeps its bytes.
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
  // Results are compared as whole serialized addresses through href.
  for (const auto& c : cases) {
    EXPECT_EQ(shell::without_session_tokens(url(c.in)).href(), c.out) << c.name;
  }
}

TEST(OpenInBrowser, HandsAllowedSchemesToTheSystem) {
  ProgramApp program;
  // The allowed schemes are https, http, mailto, tel and sms. The first address loses its
  // refresh_token pair before it is handed over.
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
  // The line names only the lowercased scheme, so FTP appears as ftp.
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
  // fail_open makes every open on the backend fail.
  program.backend().fail_open = true;
  const auto lines = diag_lines(
      [&] { shell::open_in_browser(program.app(), url(kPage), platform::Gesture::kUser); });
  EXPECT_EQ(lines, std::vector<std::string>{"[Zanvo] could not open the browser"});
}

// A page sends addresses in a loop (one per navigation); the opener's lines stay few, and the
// first of each kind read as they always do.
std::vector<std::string> open_many(ProgramApp& program, const std::string& address, int count) {
  // Collects every line emitted across count calls made with no user gesture.
  return diag_lines([&] {
    for (int i = 0; i < count; ++i)
      shell::open_in_browser(program.app(), url(address), platform::Gesture::kNone);
  });
}

TEST(OpenInBrowser, AFloodOfRefusalsGivesItsFirstLinesThenTheirCount) {
  ProgramApp program;
  const std::string refused = "[Zanvo] refused to open file outside the app (scheme not allowed)";
  // 500 refusals produce three lines: two plain ones, then one announcing silence for that scheme.
  EXPECT_EQ(open_many(program, "file:///x", 500),
            (std::vector<std::string>{refused, refused,
                                      refused + "; further ones with the scheme file are refused "
                                                "without a line for up to a minute"}));
  // Another scheme still gets its own line; the refused one none until the minute is over.
  EXPECT_EQ(open_many(program, "javascript:void(0)", 1),
            std::vector<std::string>{
                "[Zanvo] refused to open javascript outside the app (scheme not allowed)"});
  // At 59 seconds the file scheme is still silent. At 60 its next line carries the unlogged count:
  // 500 calls minus 3 logged plus 3 silent gives 500.
  program.clock->advance(std::chrono::seconds(59));
  EXPECT_TRUE(open_many(program, "file:///x", 3).empty());
  program.clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(open_many(program, "file:///x", 1),
            std::vector<std::string>{
                refused + " (500 more with the scheme file were refused without a line)"});
  // Refused schemes never reach the backend.
  EXPECT_TRUE(program.backend().opened.empty());
}

TEST(OpenInBrowser, MadeUpSchemesShareTheBounds) {
  ProgramApp program;
  // Schemes a page makes up: each its own subject, all of them under one bound.
  std::vector<std::string> lines = diag_lines([&] {
    for (int i = 0; i < 500; ++i) {
      shell::open_in_browser(program.app(), url("x" + std::to_string(i) + ":y"),
                             platform::Gesture::kNone);
    }
  });
  // Every made-up scheme is its own subject, yet together they produce no more than kLinesForAll
  // lines, starting with x0.
  EXPECT_EQ(lines.size(), base::LineLimiter::kLinesForAll);
  EXPECT_EQ(lines.front(), "[Zanvo] refused to open x0 outside the app (scheme not allowed)");
  // Long ones share one subject (the limiter keeps its subjects for a minute).
  program.clock->advance(std::chrono::seconds(60));
  const std::string longer(40, 'z');
  lines = diag_lines([&] {
    for (int i = 0; i < 500; ++i) {
      shell::open_in_browser(program.app(), url(longer + std::to_string(i) + ":y"),
                             platform::Gesture::kNone);
    }
  });
  // Schemes over 32 characters share one subject, so they produce three lines, as a single scheme
  // does, and the third names the scheme ending in 2.
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0],
            "[Zanvo] refused to open " + longer + "0 outside the app (scheme not allowed)");
  EXPECT_EQ(lines[2], "[Zanvo] refused to open " + longer +
                          "2 outside the app (scheme not allowed); further ones with a scheme of "
                          "more than 32 characters are refused without a line for up to a minute");
}

TEST(OpenInBrowser, RepeatedOpenerFailuresGiveTheirFirstLinesThenTheirCount) {
  ProgramApp program;
  program.backend().fail_open = true;
  const std::string failed = "[Zanvo] could not open the browser";
  std::vector<std::string> lines = diag_lines([&] {
    for (int i = 0; i < 100; ++i)
      shell::open_in_browser(program.app(), url(kPage), platform::Gesture::kUser);
  });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       failed, failed,
                       failed + "; further ones that the system could not open are left without "
                                "a line for up to a minute"}));
  // After a minute the next failure's line carries the count: 100 failures minus 3 logged gives
  // 97.
  program.clock->advance(std::chrono::seconds(60));
  lines = diag_lines(
      [&] { shell::open_in_browser(program.app(), url(kPage), platform::Gesture::kUser); });
  EXPECT_EQ(lines, std::vector<std::string>{
                       failed + " (97 more that the system could not open were left without a "
                                "line)"});
}

TEST(OpenInBrowser, LeavesTheCallersUrlAlone) {
  ProgramApp program;
  // The caller's Url keeps its fragment; only the address handed to the browser loses it.
  const base::Url original = url(kPage + "#access_token=a");
  shell::open_in_browser(program.app(), original, platform::Gesture::kUser);
  EXPECT_EQ(original.href(), kPage + "#access_token=a");
  EXPECT_EQ(program.backend().opened, std::vector<std::string>{kPage});
}

}  // namespace
}  // namespace zanvo::program_test
