/*
 * Rate-limits addresses that pages hand to the system browser without a user's gesture.
 * HandOverScope sets a thread-local marker for one page request and restores the earlier value, so
 * nested scopes unwind in order. admit_hand_over reads that marker and consults the one shared
 * token bucket only when the marker is 0.
 */
#include "platform/webview/hand_over_gate.h"

#include <algorithm>

#include "base/diag.h"

namespace zanvo::platform::webview {
namespace {

constexpr int kNoScope = -1;
thread_local int current_gesture = kNoScope;  // -1 outside a page's request, else 0 or 1

}  // namespace

bool HandOverGate::admit(Clock::time_point now) {
  if (!started_) {
    started_ = true;
    last_ = now;
  }
  if (now > last_) {
    auto refills = (now - last_) / kRefill;
    if (refills > 0) {
      // Capping before the cast keeps a long idle gap from overflowing int. For example, 5 s after
      // emptying, refills is 2, tokens_ becomes 2, and last_ moves on 4 s, which keeps the spare
      // second.
      tokens_ = refills >= kBurst ? kBurst : std::min(kBurst, tokens_ + static_cast<int>(refills));
      last_ += refills * kRefill;
    }
  }
  if (tokens_ == kBurst) last_ = now;  // a full bucket starts its refill clock afresh
  if (tokens_ == 0) return false;
  --tokens_;
  return true;
}

HandOverScope::HandOverScope(bool gesture) : saved_(current_gesture) {
  current_gesture = gesture ? 1 : 0;
}

HandOverScope::~HandOverScope() { current_gesture = saved_; }

bool admit_hand_over() {
  // -1 (no scope) and 1 (gesture) pass without touching the bucket.
  if (current_gesture != 0) return true;
  static HandOverGate gate;
  if (gate.admit(HandOverGate::Clock::now())) return true;
  base::diag("dropped an address for the browser: too many without a user's click");
  return false;
}

}  // namespace zanvo::platform::webview
