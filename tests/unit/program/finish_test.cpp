/*
 * Tests the last step of browser sign-in. The checks cover building the session hand-off address
 * from a token answer, the CRM hand-off from a redeem answer, unix_seconds, and then
 * finish_browser_sign_in through an environment whose post function records each request and
 * returns a canned answer. An attempt with a return target is expected to post a PKCE token
 * exchange and navigate to that target with the session. An attempt without one posts an outreach
 * redeem and opens the returned CRM path. Every failure ends in one diagnostic line and an info
 * dialog.
 */
#include "signin/finish.h"

#include <gtest/gtest.h>

#include <string>

#include "program_fixture.h"
#include "zanvo/build_settings.h"

namespace zanvo::program_test {
namespace {

using base::Json;

// Origins of the three hosts, with no trailing slash, so paths append directly.
const std::string kApp = std::string("https://") + settings::kAppHost;
const std::string kCrm = std::string("https://") + settings::kCrmHost;
const std::string kBackend = std::string("https://") + settings::kBackendHost;

TEST(SessionHandOff, PassesEverySessionPairInOrder) {
  // Form-encoding turns "a b" into a+b and "r/1" into r%2F1. The user object is not carried into
  // the address.
  const Json answer = {{"access_token", "a b"},         {"refresh_token", "r/1"},
                       {"token_type", "Bearer"},        {"expires_in", 7200},
                       {"expires_at", 1700000000},      {"provider_token", "p"},
                       {"provider_refresh_token", "q"}, {"user", {{"id", 1}}}};
  const auto address = signin::session_hand_off(answer, url(kCrm + "/deals"), 1234);
  ASSERT_TRUE(address.ok());
  // The desktop value goes in the query. The tokens go in the fragment in a fixed order: access,
  // refresh, token type, expires_in, expires_at, then the two provider tokens.
  EXPECT_EQ(address->href(), kCrm +
                                 "/deals?desktop=1234#access_token=a+b&refresh_token=r%2F1&"
                                 "token_type=Bearer&expires_in=7200&expires_at=1700000000&"
                                 "provider_token=p&provider_refresh_token=q");
}

TEST(SessionHandOff, DefaultsAndOmissions) {
  struct Case {
    const char* name;
    Json extra;
    std::string fragment_tail;
  };
  // fragment_tail is what follows the two tokens. token_type falls back to bearer when missing,
  // empty or not a string. expires_in falls back to 3600 unless it is a non-negative integer, so
  // 7200.0 written as a float also falls back, while 0 is kept. expires_at is omitted unless it is
  // a non-negative integer, and empty provider tokens are omitted.
  const Case cases[] = {
      {"nothing optional", Json::object(), "&token_type=bearer&expires_in=3600"},
      {"empty token_type", {{"token_type", ""}}, "&token_type=bearer&expires_in=3600"},
      {"token_type not a string", {{"token_type", 1}}, "&token_type=bearer&expires_in=3600"},
      {"fractional expires_in", {{"expires_in", 3600.5}}, "&token_type=bearer&expires_in=3600"},
      {"expires_in written as 7200.0",
       {{"expires_in", 7200.0}},
       "&token_type=bearer&expires_in=3600"},
      {"negative expires_in", {{"expires_in", -5}}, "&token_type=bearer&expires_in=3600"},
      {"numeric string expires_in", {{"expires_in", "7200"}}, "&token_type=bearer&expires_in=3600"},
      {"zero expires_in", {{"expires_in", 0}}, "&token_type=bearer&expires_in=0"},
      {"negative expires_at omitted", {{"expires_at", -1}}, "&token_type=bearer&expires_in=3600"},
      {"fractional expires_at omitted",
       {{"expires_at", 1.5}},
       "&token_type=bearer&expires_in=3600"},
      {"empty provider tokens omitted",
       {{"provider_token", ""}, {"provider_refresh_token", ""}},
       "&token_type=bearer&expires_in=3600"},
      {"only provider_refresh_token",
       {{"provider_refresh_token", "x"}},
       "&token_type=bearer&expires_in=3600&provider_refresh_token=x"},
  };
  for (const auto& c : cases) {
    // Both required tokens are present, and update merges the row's extra pairs over them.
    Json answer = {{"access_token", "a"}, {"refresh_token", "r"}};
    answer.update(c.extra);
    const auto address = signin::session_hand_off(answer, url(kApp + "/"), 0);
    ASSERT_TRUE(address.ok()) << c.name;
    EXPECT_EQ(address->href(),
              kApp + "/?desktop=0#access_token=a&refresh_token=r" + c.fragment_tail)
        << c.name;
  }
}

TEST(SessionHandOff, NeedsBothTokens) {
  // Each answer lacks a required token, has one empty or not a string, or is not an object at all,
  // and must give the same error text.
  const Json answers[] = {
      {{"access_token", "a"}},
      {{"refresh_token", "r"}},
      {{"access_token", ""}, {"refresh_token", "r"}},
      {{"access_token", "a"}, {"refresh_token", 5}},
      Json::array({"a", "r"}),
      Json(nullptr),
  };
  for (const auto& answer : answers) {
    const auto address = signin::session_hand_off(answer, url(kApp + "/"), 1);
    ASSERT_FALSE(address.ok()) << answer.dump();
    EXPECT_EQ(address.error(), "no session in the answer") << answer.dump();
  }
}

TEST(CrmHandOff, AcceptsOnlyPathsOnTheCrmHost) {
  struct Case {
    const char* name;
    Json answer;
    std::string expected;  // address, or the error text
    bool ok;
  };
  // A path is accepted only as a string starting with one slash and containing no backslash. It is
  // appended to the CRM origin with its query and fragment intact. A missing or non-string path,
  // or an answer that is not an object, gives a different error than a malformed path does.
  const Case cases[] = {
      {"plain path", {{"path", "/outreach"}}, kCrm + "/outreach", true},
      {"path with query and fragment",
       {{"path", "/outreach?connected=1#done"}},
       kCrm + "/outreach?connected=1#done",
       true},
      {"no path", {{"other", "/x"}}, "no path in the answer", false},
      {"path not a string", {{"path", 7}}, "no path in the answer", false},
      {"not an object", Json::array({"/x"}), "no path in the answer", false},
      {"empty path", {{"path", ""}}, "bad path", false},
      {"no leading slash", {{"path", "outreach"}}, "bad path", false},
      {"protocol-relative host", {{"path", "//evil.test/x"}}, "bad path", false},
      {"backslash", {{"path", "/\\evil.test"}}, "bad path", false},
      {"backslash later", {{"path", "/a\\b"}}, "bad path", false},
  };
  for (const auto& c : cases) {
    const auto address = signin::crm_hand_off(c.answer);
    ASSERT_EQ(address.ok(), c.ok) << c.name;
    EXPECT_EQ(c.ok ? address->href() : address.error(), c.expected) << c.name;
  }
}

TEST(UnixSeconds, WholeSecondsAndNothingBeforeTheEpoch) {
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  // 1 700 000 000 999 ms truncates to 1 700 000 000 s, and a time before the epoch gives 0.
  EXPECT_EQ(signin::unix_seconds(system_clock::time_point(milliseconds(1'700'000'000'999))),
            1'700'000'000);
  EXPECT_EQ(signin::unix_seconds(system_clock::time_point(milliseconds(-5'000))), 0);
}

// One request seen by the fake post: the address and the body as dumped JSON.
struct RecordedPost {
  std::string url;
  std::string body;
};

class FinishBrowserSignIn : public ::testing::Test {
 protected:
  // The first callable records every post and returns the row's canned answer. The second is a
  // fixed clock at 1 800 000 000 s, which shows up as the desktop value in the hand-off address.
  signin::FinishEnvironment environment(base::Result<Json> answer) {
    return {
        [this, answer](const std::string& address, Json body) {
          posts.push_back({address, body.dump()});
          return answer;
        },
        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)); }};
  }
  // Runs the finish with the code "code-1234" and returns the lines diag_lines captured.
  std::vector<std::string> finish(const signin::SignInAttempt& attempt, base::Result<Json> answer) {
    return diag_lines([&] {
      signin::finish_browser_sign_in(program.app(), attempt, "code-1234", environment(answer));
    });
  }

  ProgramApp program;
  std::vector<RecordedPost> posts;
  const std::string verifier = std::string(64, 'b');
};

TEST_F(FinishBrowserSignIn, TokenExchangeHandsTheSessionToTheReturnTarget) {
  auto window = program.open_main_window();
  // A return target on the attempt selects the PKCE token exchange and the session hand-off.
  const auto lines = finish({"d", verifier, url(kCrm + "/deals"), {}},
                            Json{{"access_token", "A"}, {"refresh_token", "R"}});
  EXPECT_TRUE(lines.empty());
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].url, kBackend + "/auth/v1/token?grant_type=pkce");
  EXPECT_EQ(posts[0].body, R"({"auth_code":"code-1234","code_verifier":")" + verifier + "\"}");
  EXPECT_EQ(window->navigations,
            std::vector<std::string>{kCrm + "/deals?desktop=1800000000#access_token=A&"
                                            "refresh_token=R&token_type=bearer&expires_in=3600"});
  EXPECT_TRUE(program.backend().dialogs.empty());
}

TEST_F(FinishBrowserSignIn, OutreachRedeemOpensTheCrmPage) {
  auto window = program.open_main_window();
  // With no return target, the same code and verifier go to the outreach redeem instead.
  const auto lines =
      finish({"d", verifier, std::nullopt, {}}, Json{{"path", "/outreach?connected=1"}});
  EXPECT_TRUE(lines.empty());
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].url, kBackend + "/functions/v1/outreach-google");
  EXPECT_EQ(posts[0].body,
            R"({"action":"desktop_redeem","code":"code-1234","verifier":")" + verifier + "\"}");
  EXPECT_EQ(window->navigations, std::vector<std::string>{kCrm + "/outreach?connected=1"});
}

TEST_F(FinishBrowserSignIn, FailuresEndInOneLineAndTheSignInDialog) {
  struct Case {
    const char* name;
    std::optional<base::Url> return_to;
    base::Result<Json> answer;
    std::string error;
  };
  // Backend and network errors pass through as text. Answers missing what their path needs give
  // the hand-off error texts.
  const Case cases[] = {
      {"backend status", url(kApp + "/"), base::error("HTTP 500"), "HTTP 500"},
      {"network", url(kApp + "/"), base::error("network"), "network"},
      {"no refresh token", url(kApp + "/"), Json{{"access_token", "A"}},
       "no session in the answer"},
      {"redeem without path", std::nullopt, Json::object(), "no path in the answer"},
      {"redeem with a host in the path", std::nullopt, Json{{"path", "//evil.test/"}}, "bad path"},
  };
  auto window = program.open_main_window();
  for (const auto& c : cases) {
    program.backend().dialogs.clear();
    const auto lines = finish({"d", verifier, c.return_to, {}}, c.answer);
    // Each failure writes exactly one line ending in the error text, and adds one info dialog with
    // an OK button.
    EXPECT_EQ(lines,
              std::vector<std::string>{"[Zanvo] browser sign-in could not be finished: " + c.error})
        << c.name;
    ASSERT_EQ(program.backend().dialogs.size(), 1u) << c.name;
    const auto& spec = program.backend().dialogs[0].spec;
    EXPECT_EQ(spec.title, "Sign-in") << c.name;
    EXPECT_EQ(spec.message, "The sign-in did not finish. Press Continue with Google again.")
        << c.name;
    EXPECT_EQ(spec.kind, platform::DialogKind::kInfo) << c.name;
    EXPECT_EQ(spec.buttons.kind, platform::DialogButtons::Kind::kOk) << c.name;
  }
  // No failure row navigates the window.
  EXPECT_TRUE(window->navigations.empty());
}

TEST_F(FinishBrowserSignIn, SuccessWithoutTheWindowIsSilent) {
  // Without an open window, a successful finish writes no line and shows no dialog.
  const auto lines = finish({"d", verifier, url(kApp + "/"), {}},
                            Json{{"access_token", "A"}, {"refresh_token", "R"}});
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(program.backend().dialogs.empty());
}

}  // namespace
}  // namespace zanvo::program_test
