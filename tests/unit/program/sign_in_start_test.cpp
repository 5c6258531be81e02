/*
 * Tests how sign-in starts are rewritten. rewrite_sign_in_start is given an address, Home, the
 * deep-link scheme, a ds value and a PKCE challenge. It recognises two backend starts, the OAuth
 * authorize path and the outreach-google function with a start key, and returns the address to
 * open plus, for authorize, a return target. start_browser_sign_in does the same for a running
 * app, generating ds and the verifier itself and recording the attempt in the managed
 * PendingSignIn. The tables compare whole hrefs, which pins parameter order, replacement and
 * re-encoding. The later tests use ProgramApp's manual clock to check the recorded attempt, its
 * replacement by a newer start, and that a non-start or a missing scheme or target leaves it
 * untouched.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>

#include "base/hash.h"
#include "program_fixture.h"
#include "signin/deep_link_reading.h"
#include "signin/start.h"
#include "zanvo/build_settings.h"

namespace zanvo::program_test {
namespace {

const std::string kBackend = std::string("https://") + settings::kBackendHost;
const std::string kAuthorize = kBackend + "/auth/v1/authorize";
const std::string kOutreach = kBackend + "/functions/v1/outreach-google";
const std::string kApp = std::string("https://") + settings::kAppHost;
const std::string kCrm = std::string("https://") + settings::kCrmHost;
const std::string kHome = kApp + "/";
// 32 lower-case hex characters, the same form start_browser_sign_in generates for ds, as checked
// below.
const std::string kDs = "0123456789abcdef0123456789abcdef";
// Passed in as is; the rewrite only places it in the address.
const std::string kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// The return page as the serializer writes it inside redirect_to.
const std::string kReturnPage = "https%3A%2F%2F" + std::string(settings::kAppHost) +
                                "%2Fdesktop-return.html%3Fapp%3Dzanvoai%26ds%3D" + kDs;
// Appended to authorize starts after the kept pairs, always in this order. The method is written
// as lower-case s256, and the whole return page is percent-encoded as one value.
const std::string kAdded =
    "code_challenge=" + kChallenge + "&code_challenge_method=s256&redirect_to=" + kReturnPage;

// An empty return_to also stands for outreach starts, which carry no target.
struct RewriteCase {
  const char* name;
  std::string address;
  std::optional<std::string> open;       // nothing: not a sign-in start
  std::optional<std::string> return_to;  // expected target when rewritten
};

// An address is a start only over https on the backend host with the path exactly
// /auth/v1/authorize, or the outreach path with a key named exactly start. A trailing slash, other
// letter case, another path, http, another host, or a key that merely begins with start gives
// nothing. A port on the backend host is kept and not checked.
TEST(RewriteSignInStart, OAuthAndOutreachStarts) {
  // An authorize start's target is the first redirect_to only when that value is an https address
  // on a first-party host with no port and no user. It then loses its query and fragment, so
  // crm/deals?x=1#top becomes crm/deals. A backend host, http, a port, a user, a bare path, or an
  // unusable first value falls back to Home.
  const RewriteCase cases[] = {
      {"first-party redirect_to loses its query and fragment",
       kAuthorize + "?provider=google&redirect_to=" + "https%3A%2F%2F" + settings::kCrmHost +
           "%2Fdeals%3Fx%3D1%23top",
       kAuthorize + "?provider=google&" + kAdded, kCrm + "/deals"},
      {"no redirect_to falls back to Home", kAuthorize + "?provider=google",
       kAuthorize + "?provider=google&" + kAdded, kHome},
      {"no query gains one", kAuthorize, kAuthorize + "?" + kAdded, kHome},
      {"redirect_to on the backend falls back", kAuthorize + "?redirect_to=" + kBackend + "/x",
       kAuthorize + "?" + kAdded, kHome},
      {"http redirect_to falls back",
       kAuthorize + "?redirect_to=http://" + settings::kAppHost + "/x", kAuthorize + "?" + kAdded,
       kHome},
      {"redirect_to with a port falls back",
       kAuthorize + "?redirect_to=https://" + settings::kAppHost + ":8443/x",
       kAuthorize + "?" + kAdded, kHome},
      {"redirect_to with a user falls back",
       kAuthorize + "?redirect_to=https://u@" + settings::kAppHost + "/x",
       kAuthorize + "?" + kAdded, kHome},
      {"bare path redirect_to falls back", kAuthorize + "?redirect_to=%2Fdeals",
       kAuthorize + "?" + kAdded, kHome},
      {"only the first redirect_to counts",
       kAuthorize + "?redirect_to=nonsense&redirect_to=" + kCrm + "/deals",
       kAuthorize + "?" + kAdded, kHome},
      {"earlier pairs replaced, others keep order, spaces re-encoded",
       kAuthorize + "?a=1&code_challenge=old&b=x%20y&code_challenge_method=plain&redirect_to=" +
           kCrm + "/c&c=%7e",
       kAuthorize + "?a=1&b=x+y&c=%7E&" + kAdded, kCrm + "/c"},
      {"fragment survives", kAuthorize + "?provider=google#keep",
       kAuthorize + "?provider=google&" + kAdded + "#keep", kHome},
      {"a port on the backend is not looked at",
       kBackend + ":8443/auth/v1/authorize?provider=google",
       kBackend + ":8443/auth/v1/authorize?provider=google&" + kAdded, kHome},
      {"outreach with bare start, earlier pairs replaced",
       kOutreach + "?start&ds=old&x=1&dc=old&desktop=old&y=a%20b",
       kOutreach + "?start=&x=1&y=a+b&desktop=zanvoai&ds=" + kDs + "&dc=" + kChallenge,
       std::nullopt},
      {"outreach start with a value", kOutreach + "?start=crm",
       kOutreach + "?start=crm&desktop=zanvoai&ds=" + kDs + "&dc=" + kChallenge, std::nullopt},
      {"outreach without start", kOutreach + "?x=1", std::nullopt, std::nullopt},
      {"outreach key that only begins with start", kOutreach + "?starting=1", std::nullopt,
       std::nullopt},
      {"trailing slash", kAuthorize + "/?provider=google", std::nullopt, std::nullopt},
      {"other case in the path", kBackend + "/Auth/v1/authorize", std::nullopt, std::nullopt},
      {"other backend path", kBackend + "/auth/v1/token", std::nullopt, std::nullopt},
      {"http", "http://" + std::string(settings::kBackendHost) + "/auth/v1/authorize", std::nullopt,
       std::nullopt},
      {"other host", kApp + "/auth/v1/authorize", std::nullopt, std::nullopt},
  };
  const std::optional<base::Url> home = url(kHome);
  for (const auto& c : cases) {
    // Earlier code_challenge, code_challenge_method and redirect_to pairs, or for outreach the
    // desktop, ds and dc pairs, are dropped. The other pairs keep their order and are re-encoded
    // form-style, so %20 becomes + and %7e becomes %7E. The new pairs are appended and the
    // fragment is kept; a bare start key comes back as start=.
    const auto rewrite =
        signin::rewrite_sign_in_start(url(c.address), home, "zanvoai", kDs, kChallenge);
    // Presence is compared first so the dereferences below run only on a rewrite; ASSERT ends the
    // test at the first mismatch.
    ASSERT_EQ(rewrite.has_value(), c.open.has_value()) << c.name;
    if (!rewrite) continue;
    EXPECT_EQ(rewrite->open.href(), *c.open) << c.name;
    EXPECT_EQ(rewrite->return_to.has_value(), c.return_to.has_value()) << c.name;
    if (rewrite->return_to && c.return_to) {
      EXPECT_EQ(rewrite->return_to->href(), *c.return_to) << c.name;
    }
  }
}

// An empty scheme stops both kinds of start. An authorize start also needs a target: with a
// bare-path redirect_to and no Home there is none, so nothing is rewritten. Outreach succeeds
// without Home.
TEST(RewriteSignInStart, NeedsASchemeAndATarget) {
  const std::optional<base::Url> home = url(kHome);
  EXPECT_FALSE(signin::rewrite_sign_in_start(url(kAuthorize), home, "", kDs, kChallenge));
  EXPECT_FALSE(signin::rewrite_sign_in_start(url(kOutreach + "?start"), home, "", kDs, kChallenge));
  // No usable redirect_to and an empty Home: no target, nothing rewritten.
  EXPECT_FALSE(signin::rewrite_sign_in_start(url(kAuthorize + "?redirect_to=%2Fx"), std::nullopt,
                                             "zanvoai", kDs, kChallenge));
  // The outreach connection needs no target.
  EXPECT_TRUE(signin::rewrite_sign_in_start(url(kOutreach + "?start"), std::nullopt, "zanvoai", kDs,
                                            kChallenge));
}

// Also true for empty text; the size checks beside each call rule that case out.
bool is_lower_hex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Home is set and the address has no redirect_to, so Home becomes the return target. Nothing moves
// the manual clock during the call, so started must equal its current value exactly.
TEST(StartBrowserSignIn, RecordsTheAttemptBehindTheRewrite) {
  ProgramApp program;
  program.home->url = url(kHome);
  const auto open =
      signin::start_browser_sign_in(program.app(), url(kAuthorize + "?provider=google"));
  ASSERT_TRUE(open);

  ASSERT_TRUE(program.pending->attempt);
  const signin::SignInAttempt& attempt = *program.pending->attempt;
  EXPECT_EQ(attempt.ds.size(), 32u);
  EXPECT_TRUE(is_lower_hex(attempt.ds));
  EXPECT_EQ(attempt.verifier.size(), 64u);
  EXPECT_TRUE(is_lower_hex(attempt.verifier));
  EXPECT_EQ(attempt.started, program.clock->now);
  ASSERT_TRUE(attempt.return_to);
  EXPECT_EQ(attempt.return_to->href(), kHome);

  // query_param gives the decoded value, so redirect_to compares here as plain text, while the
  // href holds it percent-encoded.
  EXPECT_EQ(signin::query_param(*open, "code_challenge"), base::pkce_challenge(attempt.verifier));
  EXPECT_EQ(signin::query_param(*open, "code_challenge_method"), "s256");
  EXPECT_EQ(signin::query_param(*open, "redirect_to"),
            kApp + "/desktop-return.html?app=zanvoai&ds=" + attempt.ds);
}

// A second start of the other kind, 5 seconds later, overwrites the whole attempt. It gets a new
// ds, no return_to because outreach carries none, and the moved clock's time.
TEST(StartBrowserSignIn, ASecondStartReplacesTheFirst) {
  ProgramApp program;
  program.home->url = url(kHome);
  ASSERT_TRUE(signin::start_browser_sign_in(program.app(), url(kAuthorize)));
  const std::string first = program.pending->attempt->ds;
  program.clock->advance(std::chrono::seconds(5));
  const auto open = signin::start_browser_sign_in(program.app(), url(kOutreach + "?start"));
  ASSERT_TRUE(open);
  ASSERT_TRUE(program.pending->attempt);
  EXPECT_NE(program.pending->attempt->ds, first);
  EXPECT_EQ(signin::query_param(*open, "ds"), program.pending->attempt->ds);
  EXPECT_FALSE(program.pending->attempt->return_to);
  EXPECT_EQ(program.pending->attempt->started, program.clock->now);
}

// Neither a foreign address nor the authorize path with a trailing slash is a start; both return
// nothing, and the earlier attempt's ds stays.
TEST(StartBrowserSignIn, LeavesThePendingAttemptAloneWhenNotAStart) {
  ProgramApp program;
  program.home->url = url(kHome);
  ASSERT_TRUE(signin::start_browser_sign_in(program.app(), url(kAuthorize)));
  const std::string ds = program.pending->attempt->ds;
  EXPECT_FALSE(signin::start_browser_sign_in(program.app(), url("https://example.test/")));
  EXPECT_FALSE(signin::start_browser_sign_in(program.app(), url(kAuthorize + "/")));
  ASSERT_TRUE(program.pending->attempt);
  EXPECT_EQ(program.pending->attempt->ds, ds);
}

// Home is empty and the address has no redirect_to, so there is no target; neither an address nor
// an attempt results.
TEST(StartBrowserSignIn, WithoutHomeOrRedirectNothingIsRecorded) {
  ProgramApp program;  // Home stays empty
  EXPECT_FALSE(signin::start_browser_sign_in(program.app(), url(kAuthorize)));
  EXPECT_FALSE(program.pending->attempt);
}

// Erasing the deep-link facility's settings leaves deep_link_scheme empty, which turns off both
// kinds of start.
TEST(StartBrowserSignIn, WithoutAConfiguredSchemeNothingIsRewritten) {
  auto config = ProgramApp::built_in_config();
  config.facility_settings.erase("deep-link");
  ProgramApp program(std::move(config));
  program.home->url = url(kHome);
  EXPECT_EQ(signin::deep_link_scheme(program.app()), "");
  EXPECT_FALSE(signin::start_browser_sign_in(program.app(), url(kAuthorize)));
  EXPECT_FALSE(signin::start_browser_sign_in(program.app(), url(kOutreach + "?start")));
  EXPECT_FALSE(program.pending->attempt);
}

TEST(StartBrowserSignIn, NeverHoldsHomeWhileRecordingTheAttempt) {
  // The clock is read just before PendingSignIn is locked; at that point another thread
  // must be able to take Home.
  auto home = std::make_shared<firstparty::Home>();
  bool home_was_free = false;
  // The probe runs on another thread because try_lock by a thread that already owns a std::mutex
  // is undefined behaviour. The returned time is arbitrary, since only the probe matters.
  auto pending = std::make_shared<signin::PendingSignIn>([&] {
    home_was_free = std::async(std::launch::async, [&] {
                      std::unique_lock lock(home->mutex, std::try_to_lock);
                      return lock.owns_lock();
                    }).get();
    return std::chrono::steady_clock::time_point{};
  });
  // Built with TestApp::make rather than ProgramApp so that PendingSignIn gets this probing clock;
  // only Home and PendingSignIn are managed.
  auto test = testing::TestApp::make([&](platform::Builder& builder) {
    builder.manage(home);
    builder.manage(pending);
  });
  home->url = url(kHome);
  ASSERT_TRUE(signin::start_browser_sign_in(*test.app, url(kAuthorize)));
  EXPECT_TRUE(home_was_free);
}

}  // namespace
}  // namespace zanvo::program_test
