#include <gtest/gtest.h>

#include "platform/gtk/frame_hints.h"

namespace zanvo::platform::gtk {
namespace {

using Clock = SubFrameHints::Clock;

TEST(GtkFrameHints, AnAnnouncementIsUsedOnce) {
  SubFrameHints hints;
  Clock::time_point t0{};
  hints.announce("https://other.test/a", t0);
  EXPECT_FALSE(hints.take("https://other.test/b", t0));
  EXPECT_TRUE(hints.take("https://other.test/a", t0 + std::chrono::seconds(1)));
  EXPECT_FALSE(hints.take("https://other.test/a", t0 + std::chrono::seconds(1)));
}

TEST(GtkFrameHints, AnnouncementsExpire) {
  SubFrameHints hints;
  Clock::time_point t0{};
  hints.announce("https://other.test/a", t0);
  hints.announce("https://other.test/b", t0 + SubFrameHints::kLifetime);
  Clock::time_point later = t0 + SubFrameHints::kLifetime + std::chrono::milliseconds(1);
  EXPECT_FALSE(hints.take("https://other.test/a", later));
  EXPECT_TRUE(hints.take("https://other.test/b", later));
}

TEST(GtkFrameHints, OnlyTheNewestAnnouncementsAreKept) {
  SubFrameHints hints;
  Clock::time_point t0{};
  for (std::size_t i = 0; i <= SubFrameHints::kMaxPending; ++i) {
    hints.announce("https://other.test/" + std::to_string(i), t0);
  }
  EXPECT_FALSE(hints.take("https://other.test/0", t0));
  EXPECT_TRUE(hints.take("https://other.test/1", t0));
  EXPECT_TRUE(hints.take("https://other.test/" + std::to_string(SubFrameHints::kMaxPending), t0));
}

TEST(GtkFrameHints, FrameAddressesMatchWithoutTheFragment) {
  const std::vector<std::string> frames = {"https://video.test/embed/1",
                                           "https://pay.test/form#step-1", "about:blank"};
  struct Case {
    const char* url;
    bool frame;
  };
  const Case cases[] = {
      {"https://video.test/embed/1", true},  {"https://video.test/embed/1#t=10", true},
      {"https://pay.test/form", true},       {"https://pay.test/form#step-2", true},
      {"https://video.test/embed/2", false}, {"https://video.test/embed/1?x=1", false},
      {"https://app.zanvo.test/", false},    {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_frame_address(c.url, frames), c.frame) << c.url;
  EXPECT_FALSE(is_frame_address("https://video.test/embed/1", {}));
}

}  // namespace
}  // namespace zanvo::platform::gtk
