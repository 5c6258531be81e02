// Telling the main frame's navigations from a sub-frame's. The web engine's policy request
// does not say which frame navigates: its address, navigation type, user-gesture flag,
// target-frame name and request headers read the same for both. So a navigation counts as
// the main frame's only on positive evidence, gathered before any request leaves:
//  - the window itself asked for the load (start page, navigate, reload);
//  - a trusted click on a link that targets the main frame was announced by the helper
//    script just before the navigation (from the main document or from a frame);
//  - the main document has no frames at all (asked of the page), so nothing else could
//    have sent it;
//  - the request was sent by a document of the main document's origin, and its address
//    is none of the addresses the main document's frames load (asked of the page).
// Everything else proceeds as a sub-frame's navigation; a main-frame load that was taken
// for one is still judged when its response arrives, or when it fails.
// An empty document (an about: address) has no request, response or referrer, so nothing
// would judge it later: see judge_empty_document.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zanvo::platform::webview {

// Addresses announced for the main frame, each valid for a short time and used once.
class Announcements {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kLifetime{10};
  static constexpr std::size_t kMaxPending = 32;

  // The main frame is about to be sent to `url`.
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

// True when the request may come from the main document: its referrer has the main
// document's (non-opaque) origin. A missing or foreign referrer never counts.
bool sent_from_main_origin(std::string_view referrer, std::string_view main_document);

enum class FrameGuess { kMainFrame, kSubFrame };

// What the main document reports of its frames: the addresses its frame elements load
// (with those of same-origin descendants), those of them that are loading now (the element
// names an address it has not finished loading), and how many child frames its window has.
struct FrameReport {
  std::vector<std::string> addresses;
  std::size_t count = 0;
  std::vector<std::string> loading;
};

// The decision once the page has answered the frame probe: `frames` is nothing when the
// page could not be asked in time, which counts as a sub-frame's navigation.
FrameGuess guess_frame(std::string_view target, std::string_view referrer,
                       std::string_view main_document, const std::optional<FrameReport>& frames);

// True for an empty document's address: the about: scheme.
bool is_empty_document(std::string_view url);

enum class EmptyDocument {
  kSubFrame,      // one of the main document's frames is loading it now: proceeds
  kMainDocument,  // the main document has no frames, so only it can have asked: judged as
                  // any main-frame navigation
  kRefused,       // possibly sent by a frame: the main frame stays where it is
};

// An empty document that the window itself did not ask for, once the page has answered the
// frame probe (`frames` is nothing when it could not be asked in time). Sent to the main frame
// by a frame, it would unload the page and leave the window empty; with no referrer to tell
// who sent it, only a frame of the main document that is loading that very document can vouch
// for it. A frame that loaded its about:blank or srcdoc earlier does not: the request is
// some frame's attempt to blank the main frame, whatever frames the page holds.
EmptyDocument judge_empty_document(std::string_view target,
                                   const std::optional<FrameReport>& frames);

}  // namespace zanvo::platform::webview
