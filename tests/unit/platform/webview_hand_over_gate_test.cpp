/*
 * Checks the hand-over gate, a token bucket that holds back page-driven hand-overs. The timed
 * tests feed `admit` explicit time points, and `admit_hand_over` is checked under nested
 * `HandOverScope`s. The cases assume the bucket starts full with `kBurst` tokens and regains one
 * token every 2 s, which the 1999 and 2000 ms checks pin down.
 */
#include <gtest/gtest.h>

#include "platform/webview/hand_over_gate.h"

namespace zanvo::platform::webview {
namespace {

using Clock = HandOverGate::Clock;
using std::chrono::milliseconds;

// Counts how many of `attempts` calls are admitted, at `from`, `from + step` and so on up to `from
// + (attempts - 1) * step`, all on one gate.
int admitted_within(HandOverGate& gate, Clock::time_point from, int attempts, milliseconds step) {
  int admitted = 0;
  for (int i = 0; i < attempts; ++i) {
    if (gate.admit(from + i * step)) ++admitted;
  }
  return admitted;
}

// Every case starts a fresh, full gate. For the flood, 299 steps of 52 ms span 15548 ms, which
// holds 7 whole 2 s refills, so kBurst + 7 are admitted. A minute at one per second spans 59 s,
// giving 29 refills.
TEST(WebviewHandOverGate, AFloodIsHeldToTheBurstAndThenTheRate) {
  struct Case {
    const char* name;
    int attempts;
    milliseconds step;
    int admitted;
  };
  // 300 attempts in 15.5 s is the flood a looping frame produced.
  const Case cases[] = {
      {"300 in 15.5 s", 300, milliseconds(52), HandOverGate::kBurst + 7},
      {"all at once", 100, milliseconds(0), HandOverGate::kBurst},
      {"one per second for a minute", 60, milliseconds(1000), HandOverGate::kBurst + 29},
      {"one every two seconds", 50, milliseconds(2000), 50},
      {"a burst's worth", HandOverGate::kBurst, milliseconds(10), HandOverGate::kBurst},
  };
  for (const Case& c : cases) {
    HandOverGate gate;
    EXPECT_EQ(
        admitted_within(gate, Clock::time_point{} + std::chrono::hours(1), c.attempts, c.step),
        c.admitted)
        << c.name;
  }
}

// After draining the bucket, one token comes back exactly 2000 ms after the drain and is spent at
// once, so 1 ms later nothing passes.
TEST(WebviewHandOverGate, AQuietSpellRefillsTheBurst) {
  HandOverGate gate;
  Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(admitted_within(gate, t0, 40, milliseconds(0)), HandOverGate::kBurst);
  EXPECT_FALSE(gate.admit(t0 + milliseconds(1999)));
  EXPECT_TRUE(gate.admit(t0 + milliseconds(2000)));
  EXPECT_FALSE(gate.admit(t0 + milliseconds(2001)));
  // This is a quiet spell longer than refilling the whole burst takes. The bucket still holds no
  // more than kBurst tokens, so 40 instant attempts again admit exactly kBurst.
  Clock::time_point later = t0 + HandOverGate::kRefill * (HandOverGate::kBurst + 5);
  EXPECT_EQ(admitted_within(gate, later, 40, milliseconds(0)), HandOverGate::kBurst);
}

// `admit_hand_over` takes no time point and is limited only inside a scope that reports no
// gesture. The innermost scope decides, and leaving it restores the enclosing one.
TEST(WebviewHandOverGate, OnlyPageRequestsWithoutAGesturePassTheGate) {
  // Outside any page request (a menu choice) and behind a gesture: never limited.
  for (int i = 0; i < 3 * HandOverGate::kBurst; ++i) ASSERT_TRUE(admit_hand_over()) << i;
  {
    HandOverScope gesture(true);
    for (int i = 0; i < 3 * HandOverGate::kBurst; ++i) ASSERT_TRUE(admit_hand_over()) << i;
    {
      HandOverScope none(false);
      int admitted = 0;
      for (int i = 0; i < 3 * HandOverGate::kBurst; ++i) admitted += admit_hand_over() ? 1 : 0;
      // The bounds are loose because this path picks its own time. The test allows one refill
      // while the loop runs and needs at least one admission.
      EXPECT_LE(admitted, HandOverGate::kBurst + 1);
      EXPECT_GE(admitted, 1);
    }
    EXPECT_TRUE(admit_hand_over()) << "the gesture scope is back";
  }
  EXPECT_TRUE(admit_hand_over()) << "no scope again";
}

}  // namespace
}  // namespace zanvo::platform::webview
