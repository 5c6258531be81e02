/*
 * Rewrites a sign-in start address from the page before it goes to the browser, and records the
 * attempt it starts. start_browser_sign_in makes a state token and a PKCE verifier, copies the
 * Home start page and asks rewrite_sign_in_start for the address to open. On success it stores a
 * SignInAttempt in PendingSignIn, replacing any earlier one, which the deep-link routing later
 * takes when the return link arrives. Two starts are recognised on the backend host: the authorize
 * path and the outreach function.
 */
#include "signin/start.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>

#include "base/form_urlencoded.h"
#include "base/hash.h"
#include "base/random.h"
#include "config/app_config.h"
#include "firstparty/address.h"
#include "firstparty/home.h"
#include "signin/pending.h"
#include "zanvo/build_settings.h"

namespace zanvo::signin {
namespace {

namespace form = base::form_urlencoded;

form::Pairs query_pairs(const base::Url& url) {
  const auto query = url.query();
  return query ? form::parse(*query) : form::Pairs{};
}

// Keeps every pair whose key is not listed, in order, duplicates included.
form::Pairs without_keys(const form::Pairs& pairs, std::initializer_list<std::string_view> keys) {
  form::Pairs kept;
  for (const auto& pair : pairs) {
    if (std::find(keys.begin(), keys.end(), pair.first) == keys.end()) kept.push_back(pair);
  }
  return kept;
}

// The first redirect_to decides; a later one is never looked at.
std::optional<base::Url> return_target(const form::Pairs& pairs,
                                       const std::optional<base::Url>& home) {
  for (const auto& [key, value] : pairs) {
    if (key != "redirect_to") continue;
    auto target = base::Url::parse(value);
    if (target && firstparty::is_our_page(*target)) return target;
    break;
  }
  return home;
}

base::Url return_page(std::string_view scheme, std::string_view ds) {
  auto page =
      base::Url::parse(std::string("https://") + settings::kAppHost + "/desktop-return.html");
  // The host is a build setting that also makes the start address, which must parse.
  page->set_query(form::serialize({{"app", std::string(scheme)}, {"ds", std::string(ds)}}));
  return *page;
}

}  // namespace

std::string deep_link_scheme(const platform::App& app) {
  return config::deep_link_scheme(app.config());
}

std::optional<SignInRewrite> rewrite_sign_in_start(const base::Url& url,
                                                   const std::optional<base::Url>& home,
                                                   std::string_view scheme, std::string_view ds,
                                                   std::string_view challenge) {
  // An empty scheme means no deep link could come back, so nothing is rewritten.
  if (url.scheme() != "https" || url.host() != std::string_view(settings::kBackendHost) ||
      scheme.empty()) {
    return std::nullopt;
  }
  const form::Pairs pairs = query_pairs(url);

  if (url.path() == "/auth/v1/authorize") {
    auto target = return_target(pairs, home);
    if (!target) return std::nullopt;
    // The target loses its query and fragment, so session_hand_off later sets both from scratch.
    target->set_query(std::nullopt);
    target->set_fragment(std::nullopt);

    // The caller's challenge fields are dropped and ours appended, and redirect_to moves to the
    // end pointing at the return page; other pairs keep their order.
    form::Pairs rewritten =
        without_keys(pairs, {"redirect_to", "code_challenge", "code_challenge_method"});
    rewritten.emplace_back("code_challenge", std::string(challenge));
    rewritten.emplace_back("code_challenge_method", "s256");
    rewritten.emplace_back("redirect_to", return_page(scheme, ds).href());
    base::Url open = url;
    open.set_query(form::serialize(rewritten));
    return SignInRewrite{std::move(open), std::move(target)};
  }

  if (url.path() == "/functions/v1/outreach-google") {
    // A "start" key with any value is required.
    const bool starts = std::any_of(pairs.begin(), pairs.end(),
                                    [](const auto& pair) { return pair.first == "start"; });
    if (!starts) return std::nullopt;
    // Any ds, dc or desktop the page sent is replaced by ours.
    form::Pairs rewritten = without_keys(pairs, {"ds", "dc", "desktop"});
    rewritten.emplace_back("desktop", std::string(scheme));
    rewritten.emplace_back("ds", std::string(ds));
    rewritten.emplace_back("dc", std::string(challenge));
    base::Url open = url;
    open.set_query(form::serialize(rewritten));
    // No return page, so finish_browser_sign_in takes the outreach route.
    return SignInRewrite{std::move(open), std::nullopt};
  }

  return std::nullopt;
}

std::optional<base::Url> start_browser_sign_in(const platform::App& app, const base::Url& url) {
  // The random values and the challenge are made before any test, whether or not they are
  // used, so the cost of a decision does not depend on the address.
  const std::string ds = base::uuid_v4_simple();
  // Two simple UUIDs joined make the verifier.
  const std::string verifier = base::uuid_v4_simple() + base::uuid_v4_simple();

  std::optional<base::Url> home;
  {
    auto& state = app.state<firstparty::Home>();
    std::lock_guard lock(state.mutex);
    // Copied under the lock so the rewrite runs without holding it.
    home = state.url;
  }
  const std::string scheme = deep_link_scheme(app);
  const std::string challenge = base::pkce_challenge(verifier);

  auto rewrite = rewrite_sign_in_start(url, home, scheme, ds, challenge);
  if (!rewrite) return std::nullopt;

  auto& pending = app.state<PendingSignIn>();
  SignInAttempt attempt{ds, verifier, std::move(rewrite->return_to), pending.clock()};
  {
    std::lock_guard lock(pending.mutex);
    // The new attempt's ds differs, so a return link of an older sign-in no longer matches.
    pending.attempt = std::move(attempt);
  }
  return std::move(rewrite->open);
}

}  // namespace zanvo::signin
