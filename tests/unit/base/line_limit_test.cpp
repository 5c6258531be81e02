// Lines a page can cause at will: how many are written per subject and in all, what the last
// one of a period and the first one after it say, and that a flood of made-up subjects stays
// bounded.
#include "base/line_limit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zanvo::base {
namespace {

using Clock = LineLimiter::Clock;
using std::chrono::seconds;

LineLimiter passwords() { return LineLimiter(3, {"cancelled", "from any host"}); }

// The lines written for `count` requests about `subject` at `now`.
std::vector<std::string> burst(LineLimiter& limiter, const std::string& subject, int count,
                               Clock::time_point now) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    if (auto line = limiter.line(subject, "cancelled " + subject, now)) lines.push_back(*line);
  }
  return lines;
}

TEST(LineLimiter, ABurstFromOneHostGivesItsFirstLinesThenSilenceSaidOnce) {
  LineLimiter limiter = passwords();
  const Clock::time_point start{seconds(1000)};
  const std::vector<std::string> lines = burst(limiter, "from evil.test", 500, start);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "cancelled from evil.test",
                       "cancelled from evil.test",
                       "cancelled from evil.test; further ones from evil.test are cancelled "
                       "without a line for up to a minute",
                   }));
  // Within the minute nothing more; another host still gets its own first line.
  EXPECT_TRUE(burst(limiter, "from evil.test", 10, start + seconds(59)).empty());
  EXPECT_EQ(burst(limiter, "from other.test", 1, start + seconds(59)),
            std::vector<std::string>{"cancelled from other.test"});
  // A minute after the burst began, the next line tells how many went without one.
  EXPECT_EQ(
      burst(limiter, "from evil.test", 1, start + seconds(60)),
      std::vector<std::string>{
          "cancelled from evil.test (507 more from evil.test were cancelled without a line)"});
  EXPECT_EQ(burst(limiter, "from evil.test", 1, start + seconds(61)),
            std::vector<std::string>{"cancelled from evil.test"});
}

TEST(LineLimiter, TheFirstLineOfAHostIsItsOwnLineUnchanged) {
  LineLimiter limiter = passwords();
  EXPECT_EQ(limiter.line("from a.test", "the line", Clock::time_point{seconds(5)}), "the line");
  // A limiter of one line a period says so on that line.
  LineLimiter once(1, {"refused", "on any channel"});
  EXPECT_EQ(once.line("on the print channel", "refused", Clock::time_point{seconds(5)}),
            "refused; further ones on the print channel are refused without a line for up to a "
            "minute");
  EXPECT_EQ(once.line("on the print channel", "refused", Clock::time_point{seconds(6)}),
            std::nullopt);
}

TEST(LineLimiter, MadeUpHostsShareOneBoundForAll) {
  LineLimiter limiter = passwords();
  const Clock::time_point start{seconds(1000)};
  std::vector<std::string> lines;
  for (int i = 0; i < 5000; ++i) {
    const std::string subject = "from h" + std::to_string(i) + ".evil.test";
    if (auto line = limiter.line(subject, "cancelled " + subject, start)) lines.push_back(*line);
  }
  ASSERT_EQ(lines.size(), LineLimiter::kLinesForAll);
  EXPECT_EQ(lines.front(), "cancelled from h0.evil.test");
  EXPECT_EQ(lines.back(),
            "cancelled from h29.evil.test; further ones from any host are "
            "cancelled without a line for up to a minute");
  // A minute on, lines are written again: the hosts of the flood are forgotten (the map of
  // followed hosts stays bounded), and each gets its first line again.
  EXPECT_EQ(limiter.line("from fresh.test", "cancelled from fresh.test", start + seconds(60)),
            "cancelled from fresh.test");
  EXPECT_EQ(limiter.line("from h40.evil.test", "cancelled", start + seconds(61)), "cancelled");
}

TEST(LineLimiter, AClockThatGoesBackStartsAFreshPeriod) {
  LineLimiter limiter = passwords();
  const Clock::time_point later{seconds(1000)};
  EXPECT_EQ(burst(limiter, "from a.test", 5, later).size(), 3U);
  // Never stuck in silence: a time before the period's start begins a new one.
  EXPECT_EQ(burst(limiter, "from a.test", 1, later - seconds(1)),
            std::vector<std::string>{
                "cancelled from a.test (2 more from a.test were cancelled without a line)"});
}

}  // namespace
}  // namespace zanvo::base
