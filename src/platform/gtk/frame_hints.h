// Telling the main frame's navigations from a sub-frame's. The web engine's policy request
// does not say which frame navigates, so the window gathers hints:
//  - addresses that a sub-frame announced just before following one of its own links;
//  - the addresses that the main document's frame elements load (asked of the page);
//  - for a server redirect, whether the main frame has a load in flight.
// This class keeps the announcements, each valid for a short time and used once.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zanvo::platform::gtk {

class SubFrameHints {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{10};
  static constexpr std::size_t kMaxPending = 32;

  // A sub-frame is about to navigate itself to `url`.
  void announce(std::string url, Clock::time_point now);
  // True, and the announcement is used up, when `url` was announced within the lifetime.
  bool take(std::string_view url, Clock::time_point now);
  void clear() { pending_.clear(); }

 private:
  struct Entry {
    std::string url;
    Clock::time_point at;
  };
  void expire(Clock::time_point now);
  std::deque<Entry> pending_;
};

// True when `url` is one of the addresses the main document's frames load. Compared after
// dropping the fragment, since a frame that only changes its fragment is still that frame.
bool is_frame_address(std::string_view url, const std::vector<std::string>& frame_addresses);

// Whether a navigation belongs to a sub-frame, judged from what the main document reports:
// its frames load `target`, or the request was sent from a document of one of its frames'
// origins (`referrer`) that is not the main document's own origin. The main frame's loads
// that slip through here are still judged when their response arrives.
bool looks_like_sub_frame(std::string_view target, std::string_view referrer,
                          std::string_view main_document,
                          const std::vector<std::string>& frame_addresses);

}  // namespace zanvo::platform::gtk
