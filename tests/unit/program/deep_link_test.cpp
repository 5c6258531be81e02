/*
 * Tests the sign-in deep-link handling in signin. It covers the small checks (attempt age, code
 * alphabet, URL-list payloads, query lookup), then handle_deep_link on a program fixture with an
 * open main window and a fake clock. A pending attempt is placed with pend. Each link is then
 * judged by the lines diag_lines captures, whether the attempt remains, how many executor tasks
 * are queued, and which calls and navigations the fake window saw. The event and second-instance
 * entry points are expected to feed their links into the same handling.
 */
#include "signin/deep_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/form_urlencoded.h"
#include "program_fixture.h"
#include "signin/deep_link_reading.h"
#include "zanvo/build_settings.h"

namespace zanvo::program_test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Origin prefix for page targets: scheme plus the application host, with no trailing slash.
const std::string kApp = std::string("https://") + settings::kAppHost;
// State value held by the pending attempt. A link must carry exactly this text in ds; an
// upper-case copy does not match.
const std::string kDs = "0123456789abcdef0123456789abcdef";
const std::string kCode = "abcDEF-123";
// The two diagnostic lines the handler may write: one for a refused return link, one for a refused
// page target.
const std::string kSignInLine = "[Zanvo] sign-in link that this app did not start: ignored";
const std::string kPageLine =
    "[Zanvo] deep link to an address that is not a plain page of ours: ignored";

std::string page_link(const std::string& target) {
  return "zanvoai://open?url=" + base::form_urlencoded::encode(target);
}

TEST(IsAttemptVoid, CountsWholeSeconds) {
  // Void from exactly 900 s onward. 899 999 ms truncates to 899 whole seconds and is still young.
  EXPECT_FALSE(signin::is_attempt_void(seconds(0)));
  EXPECT_FALSE(signin::is_attempt_void(milliseconds(899'999)));
  EXPECT_TRUE(signin::is_attempt_void(seconds(900)));
  EXPECT_TRUE(signin::is_attempt_void(seconds(100'000)));
}

TEST(IsAcceptableCode, LengthAndAlphabet) {
  // Accepted codes are 8 to 128 bytes of ASCII letters, digits and dash. Underscore, dot, space
  // and non-ASCII bytes are refused.
  EXPECT_TRUE(signin::is_acceptable_code("abcdefgh"));
  EXPECT_TRUE(signin::is_acceptable_code(std::string(128, 'Z')));
  EXPECT_TRUE(signin::is_acceptable_code("0-9-a-Z-"));
  EXPECT_FALSE(signin::is_acceptable_code("abcdefg"));
  EXPECT_FALSE(signin::is_acceptable_code(std::string(129, 'a')));
  EXPECT_FALSE(signin::is_acceptable_code("abcd_efgh"));
  EXPECT_FALSE(signin::is_acceptable_code("abcd.efgh"));
  EXPECT_FALSE(signin::is_acceptable_code("abcd efgh"));
  EXPECT_FALSE(
      signin::is_acceptable_code("abcd\xc3\xa9"
                                 "efgh"));
}

TEST(ReadUrlList, AcceptsOnlyAnArrayOfAbsoluteUrls) {
  struct Case {
    const char* name;
    std::string payload;
    std::optional<std::size_t> count;
  };
  // count is the expected list size, or nullopt when the payload must be refused. Only whitespace
  // may surround a single JSON array, and every element must be a string holding an absolute URL.
  // One bad element voids the whole list. Comments and a byte-order mark, whole or partial, are
  // refused.
  const Case cases[] = {
      {"one link", R"(["zanvoai://open?url=x"])", 1},
      {"whitespace around", " \n\t[ \"zanvoai://open\" , \"https://x.test/\" ]\r\n ", 2},
      {"empty array", "[]", 0},
      {"one malformed element voids all", R"(["zanvoai://open", "not a url"])", std::nullopt},
      {"relative reference", R"(["/relative"])", std::nullopt},
      {"number element", R"(["zanvoai://open", 1])", std::nullopt},
      {"nested array", R"([["zanvoai://open"]])", std::nullopt},
      {"trailing text", R"(["zanvoai://open"] x)", std::nullopt},
      {"two arrays", R"(["zanvoai://open"]["zanvoai://open"])", std::nullopt},
      {"a string, not an array", R"("zanvoai://open")", std::nullopt},
      {"object", R"({"url":"zanvoai://open"})", std::nullopt},
      {"empty", "", std::nullopt},
      {"truncated", R"(["zanvoai://open")", std::nullopt},
      {"comment", R"(/*x*/["zanvoai://open"])", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF[\"zanvoai://open\"]", std::nullopt},
      {"byte-order mark after whitespace", " \xEF\xBB\xBF[]", std::nullopt},
      {"half a byte-order mark", "\xEF\xBB[]", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto urls = signin::read_url_list(c.payload);
    ASSERT_EQ(urls.has_value(), c.count.has_value()) << c.name;
    if (urls) {
      EXPECT_EQ(urls->size(), *c.count) << c.name;
    }
  }
}

TEST(QueryParam, FirstDecodedPair) {
  // The first code pair wins, and + and %41 are decoded. A key with no = yields an empty string; a
  // missing key or a missing query yields nullopt.
  const auto link = url("zanvoai://open?code=a+b&code=second&ds=%41&e");
  EXPECT_EQ(signin::query_param(link, "code"), "a b");
  EXPECT_EQ(signin::query_param(link, "ds"), "A");
  EXPECT_EQ(signin::query_param(link, "e"), "");
  EXPECT_EQ(signin::query_param(link, "url"), std::nullopt);
  EXPECT_EQ(signin::query_param(url("zanvoai://open"), "code"), std::nullopt);
}

class HandleDeepLink : public ::testing::Test {
 protected:
  // The handler needs an open main window to bring forward and navigate.
  void SetUp() override { window = program.open_main_window(); }

  // Stores an attempt with kDs, a 64-byte verifier and the app root as return target, stamped with
  // the fake clock's current time. It then advances the clock, so the attempt is age old when the
  // link arrives.
  void pend(std::chrono::steady_clock::duration age) {
    program.pending->attempt =
        signin::SignInAttempt{kDs, std::string(64, 'a'), url(kApp + "/"), program.clock->now};
    program.clock->advance(age);
  }

  // Runs handle_deep_link and returns the lines diag_lines captured during the call.
  std::vector<std::string> handle(const std::string& link) {
    return diag_lines([&] { signin::handle_deep_link(program.app(), url(link)); });
  }

  // True when the first three window calls are unminimize, show and set_focus, in that order.
  bool came_forward() const {
    const std::vector<std::string> forward = {"unminimize", "show", "set_focus"};
    return window->calls.size() >= 3 &&
           std::vector<std::string>(window->calls.begin(), window->calls.begin() + 3) == forward;
  }

  ProgramApp program;
  std::shared_ptr<testing::FakeWindow> window;
};

TEST_F(HandleDeepLink, ReturnLinkDecisions) {
  // line means the sign-in line is expected, attempt_left means the attempt is still pending
  // afterwards, and task means exactly one executor task was queued.
  struct Case {
    const char* name;
    bool pending;
    std::chrono::steady_clock::duration age;
    std::string link;
    bool line;
    bool attempt_left;
    bool task;
  };
  const std::string ok = "zanvoai://open?ds=" + kDs + "&code=";
  // A ds that is missing, empty or different keeps the attempt for a later link. A void age or an
  // unacceptable code consumes it without a task. The link scheme does not matter, and a link
  // carrying both code and url is handled only as a return link, with no navigation.
  const Case cases[] = {
      {"accepted", true, seconds(1), ok + kCode, false, false, true},
      {"any scheme routes", true, seconds(1), "other://open?ds=" + kDs + "&code=" + kCode, false,
       false, true},
      {"899.9 s is still young", true, milliseconds(899'900), ok + kCode, false, false, true},
      {"900 s is void", true, seconds(900), ok + kCode, true, false, false},
      {"nothing pending", false, {}, ok + kCode, true, false, false},
      {"ds missing keeps the attempt", true, seconds(1), "zanvoai://open?code=" + kCode, true, true,
       false},
      {"ds empty keeps the attempt", true, seconds(1), "zanvoai://open?ds=&code=" + kCode, true,
       true, false},
      {"ds different keeps the attempt", true, seconds(1),
       "zanvoai://open?code=" + kCode + "&ds=" + std::string(32, 'f'), true, true, false},
      {"ds in capitals differs", true, seconds(1),
       "zanvoai://open?code=" + kCode + "&ds=0123456789ABCDEF0123456789ABCDEF", true, true, false},
      {"code of 7 bytes loses the attempt", true, seconds(1), ok + "abcdefg", true, false, false},
      {"code of 8 bytes", true, seconds(1), ok + "abcdefgh", false, false, true},
      {"code of 128 bytes", true, seconds(1), ok + std::string(128, 'x'), false, false, true},
      {"code of 129 bytes", true, seconds(1), ok + std::string(129, 'x'), true, false, false},
      {"code with _", true, seconds(1), ok + "abcd_efgh", true, false, false},
      {"code with .", true, seconds(1), ok + "abcd.efgh", true, false, false},
      {"code with a decoded space", true, seconds(1), ok + "abcd%20efgh", true, false, false},
      {"code and url: a return link only", true, seconds(1),
       ok + kCode + "&url=" + base::form_urlencoded::encode(kApp + "/x"), false, false, true},
  };
  for (const auto& c : cases) {
    // The fixture is shared across rows, so the attempt, the queued tasks and the window calls are
    // reset before each one.
    program.pending->attempt.reset();
    program.executor().tasks.clear();
    window->calls.clear();
    if (c.pending) pend(c.age);

    const auto lines = handle(c.link);
    EXPECT_TRUE(came_forward()) << c.name;
    EXPECT_EQ(lines, c.line ? std::vector<std::string>{kSignInLine} : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(program.pending->attempt.has_value(), c.attempt_left) << c.name;
    EXPECT_EQ(program.executor().tasks.size(), c.task ? 1u : 0u) << c.name;
    EXPECT_TRUE(window->navigations.empty()) << c.name;
  }
}

TEST_F(HandleDeepLink, WrongStateFirstThenRightStateFinishes) {
  // A wrong ds leaves the attempt pending, so the correct link that follows still consumes it and
  // queues one task.
  pend(seconds(10));
  EXPECT_EQ(handle("zanvoai://open?code=" + kCode + "&ds=" + std::string(32, 'e')),
            std::vector<std::string>{kSignInLine});
  EXPECT_TRUE(handle("zanvoai://open?code=" + kCode + "&ds=" + kDs).empty());
  EXPECT_EQ(program.executor().tasks.size(), 1u);
  // The same link again finds nothing pending.
  EXPECT_EQ(handle("zanvoai://open?code=" + kCode + "&ds=" + kDs),
            std::vector<std::string>{kSignInLine});
  EXPECT_EQ(program.executor().tasks.size(), 1u);
}

TEST_F(HandleDeepLink, LinksNotForUsOnlyBringTheWindowForward) {
  pend(seconds(1));
  // An upper-case host, an address with no host, another host, and links with no query or with ds
  // but no code are not handled as return links. They write no line, keep the attempt, queue
  // nothing and only bring the window forward.
  const std::string links[] = {
      "zanvoai://OPEN?code=" + kCode + "&ds=" + kDs,
      "zanvoai:open?code=" + kCode + "&ds=" + kDs,
      "zanvoai://other?url=" + base::form_urlencoded::encode(kApp + "/x"),
      "zanvoai://open",
      "zanvoai://open?ds=" + kDs,
  };
  for (const auto& link : links) {
    window->calls.clear();
    EXPECT_TRUE(handle(link).empty()) << link;
    EXPECT_EQ(window->calls, (std::vector<std::string>{"unminimize", "show", "set_focus"})) << link;
  }
  EXPECT_TRUE(program.pending->attempt);
  EXPECT_TRUE(program.executor().tasks.empty());
}

TEST_F(HandleDeepLink, PageLinks) {
  struct Case {
    const char* name;
    std::string target;
    std::optional<std::string> navigation;  // nothing: no navigation
    bool line;
  };
  const std::string f200(200, 'f');
  // navigation is the one address expected to be loaded. A fragment is kept only if it is 1 to 200
  // bytes that has_unsafe_chars would not flag; otherwise it is dropped. The query is always
  // dropped, and :443 disappears. Any other host, http, a user, another port, an empty path
  // segment, a percent-escape or non-ASCII in the path refuses the target with the page line. A
  // target that is not an absolute URL is ignored without a line.
  const Case cases[] = {
      {"plain page", kApp + "/deals/42", kApp + "/deals/42", false},
      {"short plain fragment kept", kApp + "/deals#top_1", kApp + "/deals#top_1", false},
      {"200-byte fragment kept", kApp + "/d#" + f200, kApp + "/d#" + f200, false},
      {"201-byte fragment dropped", kApp + "/d#" + f200 + "f", kApp + "/d", false},
      {"unsafe fragment dropped", kApp + "/d#a=b", kApp + "/d", false},
      {"empty fragment dropped", kApp + "/d#", kApp + "/d", false},
      {"query dropped", kApp + "/d?token=x", kApp + "/d", false},
      {"crm page", std::string("https://") + settings::kCrmHost + "/c",
       std::string("https://") + settings::kCrmHost + "/c", false},
      {"port 443 is no port", std::string("https://") + settings::kAppHost + ":443/d", kApp + "/d",
       false},
      {"other host refused", "https://example.test/d", std::nullopt, true},
      {"http refused", std::string("http://") + settings::kAppHost + "/d", std::nullopt, true},
      {"user refused", std::string("https://u@") + settings::kAppHost + "/d", std::nullopt, true},
      {"port refused", std::string("https://") + settings::kAppHost + ":8443/d", std::nullopt,
       true},
      {"double slash refused", kApp + "//evil.test/x", std::nullopt, true},
      {"double slash inside refused", kApp + "/a//b", std::nullopt, true},
      {"percent-escape refused", kApp + "/a%20b", std::nullopt, true},
      {"non-ASCII path refused", kApp + "/caf\xc3\xa9", std::nullopt, true},
      {"not a URL ignored", "not a url", std::nullopt, false},
      {"relative ignored", "/deals", std::nullopt, false},
  };
  for (const auto& c : cases) {
    window->navigations.clear();
    const auto lines = handle(page_link(c.target));
    EXPECT_EQ(lines, c.line ? std::vector<std::string>{kPageLine} : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(window->navigations,
              c.navigation ? std::vector<std::string>{*c.navigation} : std::vector<std::string>{})
        << c.name;
  }
}

// No window was opened, so the page link produces no line and the handler creates no window.
TEST(HandleDeepLinkWithoutWindow, DoesNothingVisible) {
  ProgramApp program;
  const auto lines =
      diag_lines([&] { signin::handle_deep_link(program.app(), url(page_link(kApp + "/d"))); });
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(program.backend().windows.empty());
}

TEST_F(HandleDeepLink, EventPayloadsAreAllOrNothing) {
  const std::string a = page_link(kApp + "/a");
  const std::string b = page_link(kApp + "/b");
  // The second element of the event arguments is the JSON list, and each of its links is handled
  // in order.
  signin::on_deep_link_urls(program.app(),
                            {"deep-link://new-url", "[\"" + a + "\",\"" + b + "\"]"});
  EXPECT_EQ(window->navigations, (std::vector<std::string>{kApp + "/a", kApp + "/b"}));

  window->calls.clear();
  window->navigations.clear();
  // A list refused by read_url_list is dropped whole, so even its valid first link does nothing.
  signin::on_deep_link_urls(program.app(), {"deep-link://new-url", "[\"" + a + "\",\"bad url\"]"});
  signin::on_deep_link_urls(program.app(), {"deep-link://new-url", "[\"" + a + "\"] trailing"});
  signin::on_deep_link_urls(program.app(), {"deep-link://new-url", "{}"});
  EXPECT_TRUE(window->calls.empty()) << "a void event does not even bring the window forward";
}

TEST_F(HandleDeepLink, SecondLaunchForwardsLinksAfterTheExecutable) {
  // The first argument is skipped even though it is a page link. Of the rest, only the zanvoai
  // page links navigate; a plain https address, other text and an empty argument are ignored.
  signin::on_second_instance(program.app(),
                             {page_link(kApp + "/first"), page_link(kApp + "/a"), kApp + "/web",
                              "http://example.test/", "not a url", "", page_link(kApp + "/b")},
                             "/home/someone");
  EXPECT_EQ(window->navigations, (std::vector<std::string>{kApp + "/a", kApp + "/b"}));
}

TEST_F(HandleDeepLink, SecondLaunchWithoutLinksComesForward) {
  // With only the executable, or no arguments at all, the window still comes forward; the two
  // calls give six window calls.
  signin::on_second_instance(program.app(), {"/opt/zanvo/Zanvo"}, "");
  EXPECT_EQ(window->calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  signin::on_second_instance(program.app(), {}, "");
  EXPECT_EQ(window->calls.size(), 6u);
}

}  // namespace
}  // namespace zanvo::program_test
