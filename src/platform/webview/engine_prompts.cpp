/*
 * Decides whether the web engine's own prompts may show by tying each one to an origin the window
 * trusts. TrustedOrigins is built per window from the page permissions and is consulted by every
 * check. Dialog text and guard passes arrive sealed as key, origin and text joined by newlines,
 * and are read back by unseal_dialog and read_guard_pass. Activations and ChooserRequests record,
 * with steady-clock times, the last user input and the last chooser announcement, and
 * may_show_picker needs both; PrintPasses holds a single print pass that take uses up.
 */
#include "platform/webview/engine_prompts.h"

#include <algorithm>

#include "base/url.h"

namespace zanvo::platform::webview {
namespace {

bool grant_is_for(const config::CommandGrant& grant, std::string_view label) {
  auto matches = [&](const config::LabelPattern& pattern) { return pattern.matches(label); };
  return std::any_of(grant.window_patterns.begin(), grant.window_patterns.end(), matches) ||
         std::any_of(grant.webview_patterns.begin(), grant.webview_patterns.end(), matches);
}

// The origin a remote grant's address pattern names, when it names exactly one.
std::optional<std::string> pattern_origin(const config::CallContext& context) {
  // A grant for local pages, or one without an address pattern, names no origin.
  if (context.kind != config::CallContext::Kind::kRemote || !context.pattern) return std::nullopt;
  std::optional<base::Url> url = base::Url::parse(context.pattern->text());
  // A host with a wildcard stands for many origins, and an address without a host has none to
  // name.
  if (!url || !url->host() || url->host()->find('*') != std::string::npos) return std::nullopt;
  std::string origin = url->origin();
  if (origin == "null") return std::nullopt;
  return origin;
}

}  // namespace

TrustedOrigins::TrustedOrigins(const config::PagePermissions& permissions,
                               std::string_view window_label) {
  for (const auto& [key, grants] : permissions.allowed) {
    for (const config::CommandGrant& grant : grants) {
      if (!grant_is_for(grant, window_label)) continue;
      std::optional<std::string> origin = pattern_origin(grant.context);
      // Duplicates are skipped by a linear search, which keeps the order of first appearance.
      if (origin && !contains(*origin)) origins_.push_back(std::move(*origin));
    }
  }
}

bool TrustedOrigins::contains(std::string_view origin) const {
  return std::find(origins_.begin(), origins_.end(), origin) != origins_.end();
}

std::string origin_of(std::string_view scheme, std::string_view host, unsigned port) {
  if (scheme.empty() || host.empty()) return {};
  std::string text = std::string(scheme) + "://" + std::string(host);
  if (port != 0) text += ":" + std::to_string(port);
  std::optional<base::Url> url = base::Url::parse(text + "/");
  // Nothing but a scheme, a host and a port: no user, path, query or fragment slipped in.
  if (!url || !url->username().empty() || !url->password().empty() || url->path() != "/" ||
      url->query() || url->fragment()) {
    return {};
  }
  std::string origin = url->origin();
  return origin == "null" ? std::string() : origin;
}

bool may_ask_credentials(const Challenge& challenge, const TrustedOrigins& trusted) {
  if (challenge.for_proxy) return true;
  return !challenge.origin.empty() && trusted.contains(challenge.origin);
}

std::string seal_dialog(std::string_view key, std::string_view origin, std::string_view text) {
  std::string sealed;
  // The two extra bytes are for the newlines that separate key, origin and text.
  sealed.reserve(key.size() + origin.size() + text.size() + 2);
  sealed.append(key).append("\n").append(origin).append("\n").append(text);
  return sealed;
}

std::optional<PageDialog> unseal_dialog(std::string_view message, std::string_view key,
                                        const TrustedOrigins& trusted) {
  // The length test makes message[key.size()] a valid index. Only the first newline after the key
  // is looked for, so the text after the origin may itself hold newlines.
  if (key.empty() || message.size() <= key.size() || !message.starts_with(key) ||
      message[key.size()] != '\n') {
    return std::nullopt;
  }
  std::string_view rest = message.substr(key.size() + 1);
  std::size_t end = rest.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view origin = rest.substr(0, end);
  if (!trusted.contains(origin)) return std::nullopt;
  return PageDialog{std::string(origin), std::string(rest.substr(end + 1))};
}

void Activations::input(std::string frame, std::string origin, Clock::time_point now) {
  frame_ = std::move(frame);
  origin_ = std::move(origin);
  at_ = now;
}

void Activations::focus_lost(std::string_view frame) {
  if (frame != frame_) return;  // another frame's input is the last one now
  frame_.clear();
  origin_.clear();
}

std::optional<std::string> Activations::latest(Clock::time_point now) const {
  // A time earlier than the input counts as stale, and an input exactly kLifetime old still
  // counts. A cleared origin also gives nothing.
  if (origin_.empty() || now < at_ || now - at_ > kLifetime) return std::nullopt;
  return origin_;
}

std::optional<GuardPass> read_guard_pass(std::string_view message, std::string_view key,
                                         const TrustedOrigins& trusted) {
  std::optional<PageDialog> sealed = unseal_dialog(message, key, trusted);
  if (!sealed) return std::nullopt;
  if (sealed->message == kPrintPassText) {
    return GuardPass{GuardPass::Kind::kPrint, std::move(sealed->origin)};
  }
  if (sealed->message == kChooserPassText) {
    return GuardPass{GuardPass::Kind::kChooser, std::move(sealed->origin)};
  }
  return std::nullopt;
}

void ChooserRequests::activated(std::string origin, Clock::time_point now) {
  pending_ = Pending{std::move(origin), now};
}

std::optional<std::string> ChooserRequests::take(Clock::time_point now) {
  // Moving out of the optional leaves it engaged with an emptied value, so the reset is what uses
  // the request up, whatever the outcome.
  std::optional<Pending> pending = std::move(pending_);
  pending_.reset();
  if (!pending || now < pending->at || now - pending->at > kLifetime) return std::nullopt;
  return std::move(pending->origin);
}

bool may_show_picker(const Activations& activations, ChooserRequests& requests,
                     Activations::Clock::time_point now, const TrustedOrigins& trusted) {
  // Both are taken before the test, so the request is used up even when the && below stops early.
  std::optional<std::string> asking = requests.take(now);
  std::optional<std::string> input = activations.latest(now);
  return asking && trusted.contains(*asking) && input && trusted.contains(*input);
}

void PrintPasses::hand_in(std::string_view message, std::string_view key,
                          const TrustedOrigins& trusted, Clock::time_point now) {
  std::optional<GuardPass> pass = read_guard_pass(message, key, trusted);
  // A chooser pass handed in here is dropped, and a newer print pass replaces the time of an older
  // one.
  if (pass && pass->kind == GuardPass::Kind::kPrint) handed_in_ = now;
}

bool PrintPasses::take(Clock::time_point now) {
  std::optional<Clock::time_point> pass = handed_in_;
  handed_in_.reset();
  return pass && now >= *pass && now - *pass <= kLifetime;
}

}  // namespace zanvo::platform::webview
