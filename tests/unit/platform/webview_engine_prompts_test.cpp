// Which of the engine's own prompts may show: trusted origins from the page permissions, HTTP
// challenges, sealed script dialogs and the user's last input for choosers and printing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/webview/engine_prompts.h"
#include "support/built_in_config.h"

namespace zanvo::platform::webview {
namespace {

using Clock = Activations::Clock;
using std::chrono::milliseconds;

// Page permissions from the built-in configuration provided by the test support code.
const config::PagePermissions& permissions() {
  return test_support::built_in_config().page_permissions;
}

// Built once and reused, so every test judges origins against what the permissions grant the
// window named main.
const TrustedOrigins& main_window() {
  static const TrustedOrigins trusted(permissions(), "main");
  return trusted;
}

TEST(WebviewEnginePrompts, TheMainWindowTrustsTheThreeApplicationsOnly) {
  // Exactly three origins, in this order.
  EXPECT_EQ(main_window().list(),
            (std::vector<std::string>{"https://app.zanvo.test", "https://crm.zanvo.test",
                                      "https://agency.zanvo.test"}));
  // Another window is granted nothing, so it trusts no origin.
  EXPECT_TRUE(TrustedOrigins(permissions(), "Main").list().empty());
  // A default-constructed TrustedOrigins is empty too, just like a window name that differs from
  // main only in case.
  EXPECT_TRUE(TrustedOrigins().list().empty());
}

TEST(WebviewEnginePrompts, OriginsAreBuiltAsTheWebSerialisesThem) {
  struct Case {
    const char* scheme;
    const char* host;
    unsigned port;
    const char* origin;
  };
  // origin_of lowercases the host and drops the scheme's default port (443 for https, 80 for
  // http); 0 means no port, and any other port is kept as :port. An empty scheme or host, or a
  // host carrying userinfo, a path or a fragment mark, gives an empty string instead of an origin.
  const Case cases[] = {
      {"https", "crm.zanvo.test", 0, "https://crm.zanvo.test"},
      {"https", "crm.zanvo.test", 443, "https://crm.zanvo.test"},
      {"https", "CRM.zanvo.test", 8443, "https://crm.zanvo.test:8443"},
      {"http", "app.zanvo.test", 80, "http://app.zanvo.test"},
      {"https", "127.0.0.1", 0, "https://127.0.0.1"},
      {"https", "", 0, ""},
      {"", "app.zanvo.test", 0, ""},
      {"https", "evil.test@app.zanvo.test", 0, ""},
      {"https", "app.zanvo.test/x", 0, ""},
      {"https", "app.zanvo.test#", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(origin_of(c.scheme, c.host, c.port), c.origin) << c.scheme << " " << c.host;
  }
}

TEST(WebviewEnginePrompts, OnlyTheProxyAndTrustedOriginsMayAskForAPassword) {
  struct Case {
    const char* name;
    Challenge challenge;
    bool shows;
  };
  // A proxy challenge shows in both cases here, even with no origin. A server challenge shows only
  // when its origin equals a listed one exactly, so another scheme, another port, a subdomain, a
  // look-alike host or an empty origin is refused.
  const Case cases[] = {
      {"first-party server", {false, "https://crm.zanvo.test"}, true},
      {"the user's proxy", {true, "http://proxy.example"}, true},
      {"the proxy, origin unknown", {true, ""}, true},
      {"third-party server", {false, "https://evil.zanvo.test"}, false},
      {"look-alike host", {false, "https://evil-app.zanvo.test"}, false},
      {"first-party host over http", {false, "http://app.zanvo.test"}, false},
      {"first-party host on another port", {false, "https://app.zanvo.test:8443"}, false},
      {"subdomain of a first-party host", {false, "https://x.app.zanvo.test"}, false},
      {"the backend", {false, "https://backend.zanvo.test"}, false},
      {"origin unknown", {false, ""}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(may_ask_credentials(c.challenge, main_window()), c.shows) << c.name;
  }
}

TEST(WebviewEnginePrompts, ADialogShowsOnlySealedWithTheKeyAndATrustedOrigin) {
  // A 32-character key; the prefix case below cuts it by one character.
  const std::string key = "0123456789abcdef0123456789abcdef";
  const std::string crm = "https://crm.zanvo.test";
  struct Case {
    const char* name;
    std::string message;
    std::optional<PageDialog> expected;
  };
  // The cases imply a sealed message of key, newline, origin, newline, text. Dropping either
  // newline or shortening the key by one character makes unseal_dialog refuse it. The origin must
  // match a listed one exactly, so a trailing slash fails. The text after the second newline is
  // kept whole, line feeds included.
  const Case cases[] = {
      {"sealed by a trusted frame", seal_dialog(key, crm, "Delete the deal?"),
       PageDialog{crm, "Delete the deal?"}},
      {"empty text", seal_dialog(key, crm, ""), PageDialog{crm, ""}},
      {"text with line feeds", seal_dialog(key, crm, "a\nb\n"), PageDialog{crm, "a\nb\n"}},
      {"unsealed text from a frame", "Zanvo session expired. Enter your password:", std::nullopt},
      {"another key", seal_dialog("fedcba9876543210fedcba9876543210", crm, "x"), std::nullopt},
      {"the key's prefix only", seal_dialog(key.substr(0, 31), crm, "x"), std::nullopt},
      {"key without separator", key + crm + "\nx", std::nullopt},
      {"key and origin, no text separator", key + "\n" + crm, std::nullopt},
      {"untrusted origin", seal_dialog(key, "https://evil.zanvo.test", "x"), std::nullopt},
      {"trusted host on another port", seal_dialog(key, "https://crm.zanvo.test:8443", "x"),
       std::nullopt},
      {"origin with trailing slash", seal_dialog(key, crm + "/", "x"), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // unseal_dialog gives back the origin and the text only when the key matches and the origin is
    // listed for the main window.
    std::optional<PageDialog> got = unseal_dialog(c.message, key, main_window());
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->origin, c.expected->origin) << c.name;
      EXPECT_EQ(got->message, c.expected->message) << c.name;
    }
  }
  // Without a key nothing is ever sealed.
  EXPECT_FALSE(unseal_dialog("\n" + crm + "\nx", "", main_window()));
}

TEST(WebviewEnginePrompts, PickersFollowTheUsersLastInput) {
  const Clock::time_point t0{std::chrono::seconds(100)};
  struct Step {
    const char* name;
    const char* frame;   // nullptr: no input at this step
    const char* origin;  // nullptr: `frame` loses the focus
    Clock::duration asked_after;
    bool shows;
  };
  // The steps share one Activations object and run in order, so each builds on the state left by
  // the earlier ones. A step without a frame records nothing, which is why the two lifetime steps
  // measure from the second step's input.
  const Step steps[] = {
      {"no input yet", nullptr, nullptr, {}, false},
      {"input in a first-party frame", "main", "https://app.zanvo.test", milliseconds(10), true},
      {"still fresh at the lifetime", nullptr, nullptr, Activations::kLifetime, true},
      {"stale after the lifetime", nullptr, nullptr, Activations::kLifetime + milliseconds(1),
       false},
      {"input in a third-party frame", "evil", "https://evil.zanvo.test", milliseconds(10), false},
      // Clicking from the frame into the page: the page's input comes before the frame's
      // loss of focus, which then changes nothing.
      {"input in the first-party page", "main", "https://app.zanvo.test", {}, true},
      {"the third-party frame loses the focus", "evil", nullptr, {}, true},
      {"the page loses the focus", "main", nullptr, {}, false},
      {"input in a same-origin frame", "crm", "https://crm.zanvo.test", {}, true},
      {"a first-party host on another port", "port", "https://crm.zanvo.test:8443", {}, false},
  };
  Activations activations;
  for (const Step& s : steps) {
    // A frame with an origin records input at t0. A frame without one records only a focus loss.
    // No frame changes nothing.
    if (s.frame != nullptr && s.origin != nullptr) activations.input(s.frame, s.origin, t0);
    // A focus loss voids the last input only when that input came from the frame losing focus. The
    // third-party frame's loss, after the page's input, leaves that input in place; the page's own
    // loss ends it.
    if (s.frame != nullptr && s.origin == nullptr) activations.focus_lost(s.frame);
    // The element that asks is the page's own each time: only the input decides here.
    ChooserRequests requests;
    requests.activated("https://app.zanvo.test", t0 + s.asked_after);
    // Freshness is inclusive: a request exactly kLifetime after the input still shows, and one
    // millisecond more is refused.
    EXPECT_EQ(may_show_picker(activations, requests, t0 + s.asked_after, main_window()), s.shows)
        << s.name;
  }
  // A clock that goes backwards does not make old input fresh.
  activations.input("main", "https://app.zanvo.test", t0);
  ChooserRequests requests;
  requests.activated("https://app.zanvo.test", t0 - milliseconds(1));
  // Asking one millisecond before the recorded input is refused; it is not treated as a fresh,
  // negative age.
  EXPECT_FALSE(may_show_picker(activations, requests, t0 - milliseconds(1), main_window()));
}

TEST(WebviewEnginePrompts, AChooserShowsOnlyForAnElementOfATrustedFrame) {
  const Clock::time_point t0{std::chrono::seconds(100)};
  const std::string app = "https://app.zanvo.test";
  const std::string evil = "https://evil.zanvo.test";
  // Each case: the user's last input is in the first-party page; then what announces an
  // element's activation, in order, and when the engine asks.
  struct Case {
    const char* name;
    std::vector<std::string> announced;  // "input": the user's new key or button press
    Clock::duration asked_after;
    bool shows;
  };
  // may_show_picker needs a fresh input and an announcement. The last announcement before the
  // request decides, and its origin must be listed: an opaque origin, written null, or an empty
  // origin fails. It must also be no older than ChooserRequests::kLifetime, boundary included.
  const Case cases[] = {
      {"the page's own input", {app}, milliseconds(5), true},
      {"nothing announced: the engine cannot tell whose", {}, milliseconds(5), false},
      // The frame's blur handler runs inside the user's click in the page.
      {"a third-party frame's input, clicked by its script", {evil}, milliseconds(5), false},
      {"a third-party frame's input after the page's", {app, evil}, milliseconds(5), false},
      {"the page's input after the frame's", {evil, app}, milliseconds(5), true},
      {"a same-origin first-party frame", {"https://crm.zanvo.test"}, milliseconds(5), true},
      {"an opaque origin (a sandboxed frame)", {"null"}, milliseconds(5), false},
      {"an empty origin", {""}, milliseconds(5), false},
      {"announced at the end of the lifetime", {app}, ChooserRequests::kLifetime, true},
      {"a stale announcement", {app}, ChooserRequests::kLifetime + milliseconds(1), false},
      // A leftover announcement (the page cancelled its input's click) does not vouch for a
      // request that comes after the user's next press.
      {"a leftover announcement after new input", {app, "input"}, milliseconds(5), false},
      {"a new announcement after new input", {app, "input", app}, milliseconds(5), true},
  };
  for (const Case& c : cases) {
    Activations activations;
    activations.input("main", app, t0);
    ChooserRequests requests;
    // An "input" step calls user_input; every other step announces that origin at t0.
    for (const std::string& step : c.announced) {
      if (step == "input") {
        // A new press voids the announcements made before it, so only announcements made since the
        // latest press can vouch for a request.
        requests.user_input();
      } else {
        requests.activated(step, t0);
      }
    }
    EXPECT_EQ(may_show_picker(activations, requests, t0 + c.asked_after, main_window()), c.shows)
        << c.name;
    // The request used the announcement up: a second request has none.
    EXPECT_FALSE(may_show_picker(activations, requests, t0 + c.asked_after, main_window()))
        << c.name << ": an announcement is used once";
  }
  // clear drops what was announced, so take finds nothing even at the announcement's own time.
  ChooserRequests requests;
  requests.activated(app, t0);
  requests.clear();
  EXPECT_FALSE(requests.take(t0)) << "a new document voids what was announced";
}

TEST(WebviewEnginePrompts, GuardPassesAreReadOnlyWithTheKeyATrustedOriginAndAKnownText) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* name;
    std::string message;
    std::optional<GuardPass::Kind> kind;
  };
  // read_guard_pass unseals the message the way unseal_dialog does, then needs the text to equal
  // kPrintPassText or kChooserPassText exactly. Other text, an added line feed, an unlisted origin
  // or a missing key gives no pass.
  const Case cases[] = {
      {"print", seal_dialog(key, "https://app.zanvo.test", kPrintPassText),
       GuardPass::Kind::kPrint},
      {"chooser", seal_dialog(key, "https://crm.zanvo.test", kChooserPassText),
       GuardPass::Kind::kChooser},
      {"another text", seal_dialog(key, "https://app.zanvo.test", "choose"), std::nullopt},
      {"a chooser pass with more text", seal_dialog(key, "https://app.zanvo.test", "chooser\n"),
       std::nullopt},
      {"untrusted origin", seal_dialog(key, "https://evil.zanvo.test", kChooserPassText),
       std::nullopt},
      {"without the key", "\nhttps://app.zanvo.test\nchooser", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<GuardPass> pass = read_guard_pass(c.message, key, main_window());
    ASSERT_EQ(pass.has_value(), c.kind.has_value()) << c.name;
    if (pass) {
      EXPECT_EQ(pass->kind, *c.kind) << c.name;
    }
  }
  // The pass keeps the origin it was sealed with.
  EXPECT_EQ(read_guard_pass(seal_dialog(key, "https://crm.zanvo.test", kChooserPassText), key,
                            main_window())
                ->origin,
            "https://crm.zanvo.test");
}

TEST(WebviewEnginePrompts, APrintShowsOnlyWithAFreshPassFromATrustedFrame) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  const PrintPasses::Clock::time_point t0{std::chrono::seconds(100)};
  struct Case {
    const char* name;
    std::string message;  // empty: no pass handed in
    PrintPasses::Clock::duration printed_after;
    bool shows;
  };
  // hand_in keeps a pass only for a correctly keyed message from a listed origin whose text it
  // accepts as a print pass; a chooser pass is not one. take then succeeds up to
  // PrintPasses::kLifetime after the hand_in, boundary included.
  const Case cases[] = {
      {"no pass", "", {}, false},
      {"pass from a trusted frame", seal_dialog(key, "https://app.zanvo.test", ""), milliseconds(5),
       true},
      {"pass at the end of its lifetime", seal_dialog(key, "https://crm.zanvo.test", ""),
       PrintPasses::kLifetime, true},
      {"stale pass", seal_dialog(key, "https://crm.zanvo.test", ""),
       PrintPasses::kLifetime + milliseconds(1), false},
      {"pass without the key", "\nhttps://app.zanvo.test\n", {}, false},
      {"pass with another key",
       seal_dialog("x" + key.substr(1), "https://app.zanvo.test", ""),
       {},
       false},
      {"pass for an untrusted origin", seal_dialog(key, "https://evil.zanvo.test", ""), {}, false},
      {"a chooser pass does not print",
       seal_dialog(key, "https://app.zanvo.test", "chooser"),
       {},
       false},
  };
  for (const Case& c : cases) {
    PrintPasses passes;
    // An empty message means nothing is handed in, so take has nothing to give.
    if (!c.message.empty()) passes.hand_in(c.message, key, main_window(), t0);
    EXPECT_EQ(passes.take(t0 + c.printed_after), c.shows) << c.name;
    EXPECT_FALSE(passes.take(t0 + c.printed_after)) << c.name << ": a pass is used once";
  }
  // A refused message does not take away a pass already there.
  PrintPasses passes;
  passes.hand_in(seal_dialog(key, "https://app.zanvo.test", ""), key, main_window(), t0);
  passes.hand_in("forged", key, main_window(), t0);
  EXPECT_TRUE(passes.take(t0));
  passes.hand_in(seal_dialog(key, "https://app.zanvo.test", ""), key, main_window(), t0);
  // clear drops a pass that has not yet been taken.
  passes.clear();
  EXPECT_FALSE(passes.take(t0)) << "a new document voids the pass";
}

}  // namespace
}  // namespace zanvo::platform::webview
