/*
 * Tests HandOverGate, which limits how many addresses are handed to the browser: a burst of kBurst
 * admissions, then further ones only as time refills it. It also tests App::open_url, which
 * consults the gate only for calls made without a user's gesture.
 */
#include "platform/core/hand_over_gate.h"

#include <gtest/gtest.h>

#include "support/test_app.h"

namespace zanvo::platform {
namespace {

using Clock = HandOverGate::Clock;
using std::chrono::milliseconds;

// Counts how many of `attempts` calls, spaced `step` apart starting at `from`, the gate admits.
int admitted_within(HandOverGate& gate, Clock::time_point from, int attempts, milliseconds step) {
  int admitted = 0;
  for (int i = 0; i < attempts; ++i) {
    if (gate.admit(from + i * step)) ++admitted;
  }
  return admitted;
}

TEST(HandOverGate, AFloodIsHeldToTheBurstAndThenTheRate) {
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
  // Worked numbers: 300 attempts 52 ms apart span 299 × 52 = 15548 ms, which refill 7 admissions
  // at one per 2000 ms, hence kBurst + 7. Sixty attempts a second apart span 59 s and get 29
  // refills. A two-second spacing is never held back.
  for (const Case& c : cases) {
    HandOverGate gate;
    EXPECT_EQ(
        admitted_within(gate, Clock::time_point{} + std::chrono::hours(1), c.attempts, c.step),
        c.admitted)
        << c.name;
  }
}

TEST(HandOverGate, AQuietSpellRefillsTheBurst) {
  HandOverGate gate;
  Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
  // Forty instant attempts spend the burst; the next admission comes due 2000 ms later and is
  // spent at once, so 2001 ms is refused again.
  EXPECT_EQ(admitted_within(gate, t0, 40, milliseconds(0)), HandOverGate::kBurst);
  EXPECT_FALSE(gate.admit(t0 + milliseconds(1999)));
  EXPECT_TRUE(gate.admit(t0 + milliseconds(2000)));
  EXPECT_FALSE(gate.admit(t0 + milliseconds(2001)));
  // kBurst + 5 refill periods of quiet is more than a full refill, yet only kBurst pass at once,
  // so the burst never grows past its size.
  Clock::time_point later = t0 + HandOverGate::kRefill * (HandOverGate::kBurst + 5);
  EXPECT_EQ(admitted_within(gate, later, 40, milliseconds(0)), HandOverGate::kBurst);
}

TEST(HandOverGate, OnlyAddressesWithoutAGesturePassTheApplicationsGate) {
  auto test = testing::TestApp::make();
  const App& app = *test.app;
  constexpr int kAttempts = 3 * HandOverGate::kBurst;
  // A user's gesture (the default: a menu choice, a page command) is never limited.
  for (int i = 0; i < kAttempts; ++i) ASSERT_TRUE(app.open_url("https://a.test/")) << i;
  EXPECT_EQ(test.backend->opened.size(), static_cast<std::size_t>(kAttempts));

  test.backend->opened.clear();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < kAttempts; ++i) {
    // A dropped address still returns true; the drop is reported on stderr instead.
    EXPECT_TRUE(app.open_url("https://b.test/", std::nullopt, Gesture::kNone)) << "no error: " << i;
  }
  const std::string lines = ::testing::internal::GetCapturedStderr();
  const auto admitted = static_cast<int>(test.backend->opened.size());
  EXPECT_GE(admitted, HandOverGate::kBurst);
  EXPECT_LE(admitted, HandOverGate::kBurst + 1);  // should a refill come due meanwhile
  EXPECT_NE(lines.find("[Zanvo] dropped an address for the browser: too many without a user's "
                       "click\n"),
            std::string::npos);

  // The gate is spent; a gesture still goes through.
  test.backend->opened.clear();
  EXPECT_TRUE(app.open_url("https://c.test/", std::nullopt, Gesture::kUser));
  EXPECT_EQ(test.backend->opened, std::vector<std::string>{"https://c.test/"});
}

}  // namespace
}  // namespace zanvo::platform
