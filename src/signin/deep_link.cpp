#include "signin/deep_link.h"

#include <mutex>
#include <optional>
#include <variant>

#include "base/diag.h"
#include "firstparty/main_window.h"
#include "signin/deep_link_reading.h"
#include "signin/finish.h"
#include "signin/pending.h"

namespace zanvo::signin {
namespace {

void refuse_sign_in_link() { base::diag("sign-in link that this app did not start: ignored"); }

// Takes the pending attempt when the link answers it. The lock is held only here, and never
// while a line is written or a task is started.
std::optional<SignInAttempt> take_matching_attempt(PendingSignIn& pending, const std::string& ds) {
  std::lock_guard lock(pending.mutex);
  if (!pending.attempt) return std::nullopt;
  if (is_attempt_void(pending.clock() - pending.attempt->started)) {
    pending.attempt.reset();
    return std::nullopt;
  }
  // A wrong or missing state leaves the attempt pending for the right link to come.
  if (ds.empty() || ds != pending.attempt->ds) return std::nullopt;
  std::optional<SignInAttempt> taken = std::move(pending.attempt);
  pending.attempt.reset();
  return taken;
}

void route_return_link(const platform::App& app, ReturnLink link) {
  auto attempt = take_matching_attempt(app.state<PendingSignIn>(), link.ds);
  if (!attempt) return refuse_sign_in_link();
  // The attempt is spent even when the code is unusable: the user starts again.
  if (!is_acceptable_code(link.code)) return refuse_sign_in_link();
  app.spawn([app, attempt = std::move(*attempt), code = std::move(link.code)] {
    finish_browser_sign_in(app, attempt, code);
  });
}

void route_page_link(const platform::App& app, const PageLink& link) {
  const PageAddress page = page_link_address(link.target);
  switch (page.kind) {
    case PageAddress::Kind::kIgnored:
      return;
    case PageAddress::Kind::kRefused:
      return base::diag("deep link to an address that is not a plain page of ours: ignored");
    case PageAddress::Kind::kAccepted:
      if (const auto window = app.window(firstparty::kMainWindow))
        (void)window->navigate(*page.address);
      return;
  }
}

}  // namespace

void handle_deep_link(const platform::App& app, const base::Url& url) {
  firstparty::show_main_window(app);
  DeepLink link = read_deep_link(url);
  if (auto* back = std::get_if<ReturnLink>(&link)) return route_return_link(app, std::move(*back));
  if (const auto* page = std::get_if<PageLink>(&link)) return route_page_link(app, *page);
}

void on_deep_link_urls(const platform::App& app, const platform::Event& event) {
  const auto urls = read_url_list(event.payload);
  if (!urls) return;
  for (const auto& url : *urls) handle_deep_link(app, url);
}

void on_second_instance(const platform::App& app, const std::vector<std::string>& args,
                        const std::string& cwd) {
  (void)cwd;  // the second copy's directory says nothing about the links it forwards
  firstparty::show_main_window(app);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const auto url = base::Url::parse(args[i]);
    if (!url || url->scheme() == "https" || url->scheme() == "http") continue;
    handle_deep_link(app, *url);
  }
}

}  // namespace zanvo::signin
