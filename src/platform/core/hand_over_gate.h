// A bound on the addresses that pages hand to the system browser without a user's gesture.
// Every hand-over starts a browser, so a page or frame that navigates in a loop could flood
// the desktop; those over the rate are dropped with a diagnostic line (see App::open_url).
#pragma once

#include <chrono>

namespace zanvo::platform {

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

}  // namespace zanvo::platform
