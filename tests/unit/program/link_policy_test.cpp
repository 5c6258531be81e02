/*
 * Tests the main window's link policy through its two handlers, on_main_navigation and
 * on_main_new_window, using one shared table of addresses. Each row states four things: whether
 * the navigation proceeds, whether a new-window request becomes a main-window navigation, what the
 * fake backend hands to the browser, and which diagnostic line appears. Both handlers must agree
 * on the last two. A sign-in start on the backend host is tested apart, because it records a
 * pending attempt and leaves rewritten. Further tests reach the handlers through the window spec
 * that setup_main_window builds, or with no window at all.
 */
#include "shell/link_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/hash.h"
#include "platform/core/hand_over_gate.h"
#include "program_fixture.h"
#include "shell/window_setup.h"
#include "zanvo/build_settings.h"

namespace zanvo::program_test {
namespace {

// kApp and kBackend are bare https origins, and rows append paths or ports to them.
const std::string kApp = std::string("https://") + settings::kAppHost;
const std::string kBackend = std::string("https://") + settings::kBackendHost;
// In these tests a sign-in starts only from an address of this shape; the table's backend token
// page does not start one.
const std::string kSignInStart = kBackend + "/auth/v1/authorize?provider=google";
constexpr platform::Gesture kUser = platform::Gesture::kUser;

// One row of the decision table. Each of opened and line holds at most one entry, and nullopt
// means nothing is handed over or nothing is logged.
struct PolicyCase {
  const char* name;
  std::string address;
  bool stays;                         // the navigation proceeds
  bool loads_in_main_window;          // a new-window request navigates the main window
  std::optional<std::string> opened;  // what the browser gets (both handlers)
  std::optional<std::string> line;    // the opener's line (both handlers)
};

class LinkPolicy : public ::testing::Test {
 protected:
  // Home is set to the app's start page, and open_main_window returns a fake window that records
  // its navigations and calls.
  void SetUp() override {
    program.home->url = url(kApp + "/");
    window = program.open_main_window();
  }
  ProgramApp program;
  std::shared_ptr<testing::FakeWindow> window;
};

TEST_F(LinkPolicy, DecisionTable) {
  const std::string refused = " outside the app (scheme not allowed)";
  const PolicyCase cases[] = {
      {"first-party page", kApp + "/deals?x=1#y", true, true, std::nullopt, std::nullopt},
      {"first-party with 443", kApp + ":443/", true, true, std::nullopt, std::nullopt},
      {"about:blank", "about:blank", true, false, std::nullopt, std::nullopt},
      {"blob", "blob:" + kApp + "/1234", true, false, std::nullopt, std::nullopt},
      {"built-in content", "zanvo-app://localhost/index.html", true, false, std::nullopt,
       std::nullopt},
      {"local host name", "http://zanvo.localhost/x", true, false, std::nullopt, std::nullopt},
      {"first-party on 8443 leaves", kApp + ":8443/", false, false, kApp + ":8443/", std::nullopt},
      {"first-party over http leaves", std::string("http://") + settings::kAppHost + "/", false,
       false, std::string("http://") + settings::kAppHost + "/", std::nullopt},
      {"other site", "https://example.test/a?b=c", false, false, "https://example.test/a?b=c",
       std::nullopt},
      {"backend page that starts nothing", kBackend + "/auth/v1/token", false, false,
       kBackend + "/auth/v1/token", std::nullopt},
      {"outside page loses its session tokens", "https://example.test/#access_token=x", false,
       false, "https://example.test/", std::nullopt},
      {"mailto", "mailto:a@example.test", false, false, "mailto:a@example.test", std::nullopt},
      {"tel", "tel:+1555", false, false, "tel:+1555", std::nullopt},
      {"sms", "sms:+1555", false, false, "sms:+1555", std::nullopt},
      {"file refused", "file:///etc/passwd", false, false, std::nullopt,
       "[Zanvo] refused to open file" + refused},
      {"javascript refused", "javascript:alert(1)", false, false, std::nullopt,
       "[Zanvo] refused to open javascript" + refused},
  };
  // Every row runs through both handlers with the same user gesture, so any disagreement between
  // them fails with the row's name.
  for (const auto& c : cases) {
    const base::Url address = url(c.address);
    const std::vector<std::string> no_lines;
    const std::vector<std::string> line = c.line ? std::vector<std::string>{*c.line} : no_lines;
    const std::vector<std::string> opened =
        c.opened ? std::vector<std::string>{*c.opened} : std::vector<std::string>{};

    // backend().opened builds up across calls, so it is cleared before each handler.
    program.backend().opened.clear();
    bool stays = false;
    // diag_lines collects the diagnostic lines emitted while its lambda runs.
    EXPECT_EQ(diag_lines([&] { stays = shell::on_main_navigation(program.app(), address, kUser); }),
              line)
        << c.name;
    EXPECT_EQ(stays, c.stays) << c.name;
    EXPECT_EQ(program.backend().opened, opened) << "navigation: " << c.name;

    program.backend().opened.clear();
    window->navigations.clear();
    platform::NewWindowResponse response{};
    EXPECT_EQ(diag_lines(
                  [&] { response = shell::on_main_new_window(program.app(), address, {}, kUser); }),
              line)
        << c.name;
    // Every row's new-window request is denied; a first-party address is loaded in the main window
    // instead.
    EXPECT_EQ(response, platform::NewWindowResponse::kDeny) << c.name;
    EXPECT_EQ(program.backend().opened, opened) << "new window: " << c.name;
    // The expectation uses the parsed address's href rather than the row's raw string.
    EXPECT_EQ(window->navigations, c.loads_in_main_window ? std::vector<std::string>{address.href()}
                                                          : std::vector<std::string>{})
        << c.name;
  }
  // pending->attempt is set only by a sign-in start, and no row is one.
  EXPECT_FALSE(program.pending->attempt) << "no row starts a sign-in";
}

TEST_F(LinkPolicy, ASignInStartLeavesRewrittenFromBothHandlers) {
  // Each pass reads the attempt recorded by its own call, so verifier and ds come from that call.
  for (const bool new_window : {false, true}) {
    program.backend().opened.clear();
    if (new_window) {
      (void)shell::on_main_new_window(program.app(), url(kSignInStart), {}, kUser);
    } else {
      // The navigation itself does not proceed; the rewritten address goes to the browser instead.
      EXPECT_FALSE(shell::on_main_navigation(program.app(), url(kSignInStart), kUser));
    }
    ASSERT_TRUE(program.pending->attempt);
    const auto& attempt = *program.pending->attempt;
    // The expected address appends, in order, the challenge that base::pkce_challenge derives from
    // the attempt's verifier, the method, and a percent-encoded redirect_to to the app's
    // desktop-return page carrying the attempt's ds.
    const std::string expected =
        kSignInStart + "&code_challenge=" + base::pkce_challenge(attempt.verifier) +
        "&code_challenge_method=s256&redirect_to=https%3A%2F%2F" + settings::kAppHost +
        "%2Fdesktop-return.html%3Fapp%3Dzanvoai%26ds%3D" + attempt.ds;
    EXPECT_EQ(program.backend().opened, std::vector<std::string>{expected});
    // Neither handler loads a sign-in start in the main window.
    EXPECT_TRUE(window->navigations.empty());
  }
}

// The engine's gesture flag travels with the request through the window's handlers, the
// link policy and the opener to the bound on hand-overs that no user's gesture is behind.
TEST(LinkPolicyGesture, OnlyHandOversWithoutAGesturePassTheBound) {
  struct Case {
    const char* name;
    bool new_window;
    platform::Gesture gesture;
    bool bounded;
  };
  const Case cases[] = {
      {"navigation behind a click", false, kUser, false},
      {"navigation without a gesture", false, platform::Gesture::kNone, true},
      {"new window behind a click", true, kUser, false},
      {"new window without a gesture", true, platform::Gesture::kNone, true},
  };
  // Three bursts' worth of attempts, so a bounded case must drop most of them while an unbounded
  // case opens every one.
  constexpr int kAttempts = 3 * platform::HandOverGate::kBurst;
  for (const Case& c : cases) {
    // A fresh program per case keeps gate and limiter state from carrying over into the next case.
    ProgramApp program;
    // The handlers are called through the spec that setup_main_window gave the window, so the
    // gesture is checked along the whole path.
    ASSERT_TRUE(shell::setup_main_window(program.app()).ok()) << c.name;
    const auto window = program.backend().window("main");
    const base::Url outside = url("https://example.test/loop");
    const auto lines = diag_lines([&] {
      for (int i = 0; i < kAttempts; ++i) {
        if (c.new_window) {
          (void)window->spec.on_new_window(outside, {}, c.gesture);
        } else {
          EXPECT_FALSE(window->spec.on_navigation(outside, c.gesture)) << c.name;
        }
      }
    });
    const auto opened = static_cast<int>(program.backend().opened.size());
    // With a user's gesture, every attempt is handed over and nothing is logged.
    if (!c.bounded) {
      EXPECT_EQ(opened, kAttempts) << c.name;
      EXPECT_TRUE(lines.empty()) << c.name;
      continue;
    }
    // The gate's burst, and one more should its refill come due while the loop runs.
    EXPECT_GE(opened, platform::HandOverGate::kBurst) << c.name;
    EXPECT_LE(opened, platform::HandOverGate::kBurst + 1) << c.name;
    // Every one over the bound is dropped, but only the first drops get a line, the last of
    // them saying that further ones go without one.
    const std::string dropped =
        "[Zanvo] dropped an address for the browser: too many without a user's click";
    // Three lines are expected, and the third announces a minute of silence.
    EXPECT_EQ(lines, (std::vector<std::string>{dropped, dropped,
                                               dropped + "; further ones over the rate are dropped "
                                                         "without a line for up to a minute"}))
        << c.name;
  }
}

// With no main window, a first-party new-window request is still denied and nothing goes to the
// browser.
TEST(LinkPolicyWithoutWindow, AFirstPartyNewWindowGoesNowhere) {
  ProgramApp program;
  EXPECT_EQ(shell::on_main_new_window(program.app(), url(kApp + "/x"), {}, kUser),
            platform::NewWindowResponse::kDeny);
  EXPECT_TRUE(program.backend().opened.empty());
}

// One address of each kind: a first-party page, about:blank, and an outside site.
TEST(ClassifyAddress, ThreeKinds) {
  EXPECT_EQ(shell::classify_address(url(kApp + "/")), shell::AddressKind::kOurPage);
  EXPECT_EQ(shell::classify_address(url("about:blank")), shell::AddressKind::kInternal);
  EXPECT_EQ(shell::classify_address(url("https://example.test/")), shell::AddressKind::kOutside);
}

}  // namespace
}  // namespace zanvo::program_test
