// A bound on the addresses that pages hand to the system browser without a user's click.
// Every hand-over starts a browser, so a page or frame that navigates in a loop could flood
// the desktop; those over the rate are dropped with a diagnostic line.
#pragma once

#include <chrono>

namespace zanvo::platform::webview {

// A token bucket: `kBurst` hand-overs at once, then one per `kRefill`.
class HandOverGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kBurst = 16;
  static constexpr std::chrono::seconds kRefill{2};

  bool admit(Clock::time_point now);

 private:
  int tokens_ = kBurst;
  Clock::time_point last_{};
  bool started_ = false;
};

// Marks, on this thread, that the window is deciding on a page's navigation or new-window
// request, and whether the engine saw a user's gesture behind it.
class HandOverScope {
 public:
  explicit HandOverScope(bool gesture);
  ~HandOverScope();
  HandOverScope(const HandOverScope&) = delete;
  HandOverScope& operator=(const HandOverScope&) = delete;

 private:
  int saved_;
};

// Whether an address may go to the system now. Hand-overs outside a page's request (the
// menu) and those behind a gesture always may; the others pass through one shared gate.
// A refusal writes the diagnostic line.
bool admit_hand_over();

}  // namespace zanvo::platform::webview
