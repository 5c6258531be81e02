/*
 * Refills the token bucket from elapsed time, then spends one token per admitted hand-over.
 */
#include "platform/core/hand_over_gate.h"

#include <algorithm>

namespace zanvo::platform {

bool HandOverGate::admit(Clock::time_point now) {
  if (!started_) {
    started_ = true;
    last_ = now;
  }
  if (now > last_) {
    // Whole periods only: 5 s at 2 s each refills 2 tokens and moves last_ 4 s, keeping the spare
    // second.
    auto refills = (now - last_) / kRefill;
    if (refills > 0) {
      tokens_ = refills >= kBurst ? kBurst : std::min(kBurst, tokens_ + static_cast<int>(refills));
      last_ += refills * kRefill;
    }
  }
  if (tokens_ == kBurst) last_ = now;  // a full bucket starts its refill clock afresh
  if (tokens_ == 0) return false;
  --tokens_;
  return true;
}

}  // namespace zanvo::platform
