/*
 * Finishes a browser sign-in on a spawned task: a token exchange when the attempt has a return
 * page, otherwise an outreach redeem, each a JSON POST through the FinishEnvironment. The
 * backend's answer becomes an address, either the return page carrying the session in its fragment
 * or a page on the CRM host, and the main window navigates there. A failure writes a diagnostic
 * line and shows a dialog. The post function and wall clock are injected, so the hand-off builders
 * run without network.
 */
#include "signin/finish.h"

#include "base/diag.h"
#include "base/form_urlencoded.h"
#include "firstparty/main_window.h"
#include "signin/post_json.h"
#include "zanvo/build_settings.h"

namespace zanvo::signin {
namespace {

// A missing key, a non-string and an empty string all count as absent.
bool is_nonempty_string(const base::Json& answer, const char* key) {
  const auto it = answer.find(key);
  return it != answer.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

bool is_nonnegative_integer(const base::Json& answer, const char* key) {
  const auto it = answer.find(key);
  if (it == answer.end()) return false;
  // Unsigned numbers pass as they are; signed ones must be at least 0, so -1 fails, and a
  // non-integer such as 3600.5 fails too.
  if (it->is_number_unsigned()) return true;
  return it->is_number_integer() && it->get<std::int64_t>() >= 0;
}

base::Error bad_path_error() { return base::error("bad path"); }

base::Result<base::Url> exchange_token(const SignInAttempt& attempt, const std::string& code,
                                       const FinishEnvironment& environment) {
  // The verifier travels with the code so the backend can check it against the challenge sent at
  // the start.
  auto answer = environment.post(
      std::string("https://") + settings::kBackendHost + "/auth/v1/token?grant_type=pkce",
      base::Json{{"auth_code", code}, {"code_verifier", attempt.verifier}});
  if (!answer) return base::error_of(answer);
  // return_to is dereferenced safely only because finish_browser_sign_in calls this just for
  // attempts that have one.
  return session_hand_off(*answer, *attempt.return_to, unix_seconds(environment.wall_clock()));
}

base::Result<base::Url> redeem_outreach(const SignInAttempt& attempt, const std::string& code,
                                        const FinishEnvironment& environment) {
  auto answer = environment.post(
      std::string("https://") + settings::kBackendHost + "/functions/v1/outreach-google",
      base::Json{{"action", "desktop_redeem"}, {"code", code}, {"verifier", attempt.verifier}});
  if (!answer) return base::error_of(answer);
  return crm_hand_off(*answer);
}

}  // namespace

FinishEnvironment default_finish_environment() {
  return {[](const std::string& url, base::Json body) { return post_json(url, std::move(body)); },
          [] { return std::chrono::system_clock::now(); }};
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
  // A clock set before the epoch gives 0 rather than a negative count.
  return seconds.count() < 0 ? 0 : static_cast<std::int64_t>(seconds.count());
}

base::Result<base::Url> session_hand_off(const base::Json& answer, base::Url return_to,
                                         std::int64_t seconds) {
  // Only the two tokens are required; the other fields have defaults or are optional.
  if (!answer.is_object() || !is_nonempty_string(answer, "access_token") ||
      !is_nonempty_string(answer, "refresh_token")) {
    return base::error("no session in the answer");
  }
  const auto text = [&](const char* key) { return answer.at(key).get<std::string>(); };

  // Missing token_type becomes "bearer" and a missing or negative expires_in "3600"; numbers are
  // written with dump(), so 7200 becomes "7200".
  base::form_urlencoded::Pairs session = {
      {"access_token", text("access_token")},
      {"refresh_token", text("refresh_token")},
      {"token_type", is_nonempty_string(answer, "token_type") ? text("token_type") : "bearer"},
      {"expires_in",
       is_nonnegative_integer(answer, "expires_in") ? answer.at("expires_in").dump() : "3600"},
  };
  if (is_nonnegative_integer(answer, "expires_at")) {
    session.emplace_back("expires_at", answer.at("expires_at").dump());
  }
  // Provider tokens are added only when present and non-empty.
  for (const char* key : {"provider_token", "provider_refresh_token"}) {
    if (is_nonempty_string(answer, key)) session.emplace_back(key, text(key));
  }
  return_to.set_fragment(base::form_urlencoded::serialize(session));
  return_to.set_query(base::form_urlencoded::serialize({{"desktop", std::to_string(seconds)}}));
  return return_to;
}

base::Result<base::Url> crm_hand_off(const base::Json& answer) {
  // find is called only on an object.
  const auto it = answer.is_object() ? answer.find("path") : answer.end();
  if (!answer.is_object() || it == answer.end() || !it->is_string()) {
    return base::error("no path in the answer");
  }
  const std::string& path = it->get_ref<const std::string&>();
  // The path must stay a path on the CRM host: "//x" or a backslash could make it a host.
  if (path.empty() || path[0] != '/' || path.starts_with("//") ||
      path.find('\\') != std::string::npos) {
    return bad_path_error();
  }
  // Parsing and comparing the host back refuses any path that the URL parser would read as
  // changing the host.
  auto address = base::Url::parse(std::string("https://") + settings::kCrmHost + path);
  if (!address) return bad_path_error();
  if (address->host() != std::string_view(settings::kCrmHost)) return bad_path_error();
  return *address;
}

void finish_browser_sign_in(const platform::App& app, const SignInAttempt& attempt,
                            const std::string& code, const FinishEnvironment& environment) {
  // return_to picks the route: present for an ordinary sign-in, absent for outreach.
  const base::Result<base::Url> address = attempt.return_to
                                              ? exchange_token(attempt, code, environment)
                                              : redeem_outreach(attempt, code, environment);
  if (!address) {
    base::diag("browser sign-in could not be finished: " + address.error());
    app.message_dialog("The sign-in did not finish. Press Continue with Google again.")
        .title("Sign-in")
        .show();
    return;
  }
  // Without a main window the address is dropped, and a navigate failure is ignored.
  if (const auto window = app.window(firstparty::kMainWindow)) (void)window->navigate(*address);
}

}  // namespace zanvo::signin
