/*
 * Holds the tests that decide whether a navigation belongs to the main frame: a short-lived queue
 * of announced addresses that are each used once, address and referrer-origin tests, and two
 * decisions that combine them with the page's FrameReport. Both decisions check, in order, whether
 * a report came, whether the page has no frames, and then the frame addresses, so a frame match
 * outranks a same-origin referrer.
 */
#include "platform/webview/frame_hints.h"

#include <algorithm>
#include <optional>

#include "base/url.h"

namespace zanvo::platform::webview {
namespace {

std::optional<std::string> origin_of(std::string_view text) {
  std::optional<base::Url> url = base::Url::parse(text);
  if (!url) return std::nullopt;
  std::string origin = url->origin();
  if (origin == "null") return std::nullopt;  // opaque origins match nothing
  return origin;
}

std::string_view without_fragment(std::string_view url) {
  std::size_t hash = url.find('#');
  return hash == std::string_view::npos ? url : url.substr(0, hash);
}

}  // namespace

void Announcements::announce(std::string url, Clock::time_point now) {
  expire(now);
  // Expired entries go first; if 32 fresh ones remain, the oldest is dropped to make room.
  if (pending_.size() == kMaxPending) pending_.pop_front();
  pending_.push_back({std::move(url), now});
}

bool Announcements::take(std::string_view url, Clock::time_point now) {
  expire(now);
  // Matching is by exact text, fragment included, and only the first match is removed, so an
  // address announced twice answers two takes.
  auto found = std::find_if(pending_.begin(), pending_.end(),
                            [&](const Entry& entry) { return entry.url == url; });
  if (found == pending_.end()) return false;
  pending_.erase(found);
  return true;
}

// Entries are appended in time order, so expiry stops at the first entry that is still fresh.
void Announcements::expire(Clock::time_point now) {
  while (!pending_.empty() && now - pending_.front().at > kLifetime) pending_.pop_front();
}

bool is_frame_address(std::string_view url, const std::vector<std::string>& frame_addresses) {
  std::string_view wanted = without_fragment(url);
  // An address that is empty once its fragment is dropped matches no frame.
  if (wanted.empty()) return false;
  return std::any_of(
      frame_addresses.begin(), frame_addresses.end(),
      [&](const std::string& address) { return without_fragment(address) == wanted; });
}

bool sent_from_main_origin(std::string_view referrer, std::string_view main_document) {
  std::optional<std::string> from = origin_of(referrer);
  // An unparsable or opaque main document gives no origin, so no referrer can match it.
  return from && from == origin_of(main_document);
}

bool is_empty_document(std::string_view url) { return url.substr(0, 6) == "about:"; }

EmptyDocument judge_empty_document(std::string_view target,
                                   const std::optional<FrameReport>& frames) {
  if (!frames) return EmptyDocument::kRefused;
  if (frames->count == 0 && frames->addresses.empty()) return EmptyDocument::kMainDocument;
  // Only frames that are loading now count here, unlike guess_frame, which checks every frame
  // address.
  if (is_frame_address(target, frames->loading)) return EmptyDocument::kSubFrame;
  return EmptyDocument::kRefused;
}

FrameGuess guess_frame(std::string_view target, std::string_view referrer,
                       std::string_view main_document, const std::optional<FrameReport>& frames) {
  if (!frames) return FrameGuess::kSubFrame;
  if (frames->count == 0 && frames->addresses.empty()) return FrameGuess::kMainFrame;
  if (is_frame_address(target, frames->addresses)) return FrameGuess::kSubFrame;
  if (!sent_from_main_origin(referrer, main_document)) return FrameGuess::kSubFrame;
  return FrameGuess::kMainFrame;
}

}  // namespace zanvo::platform::webview
