/*
 * Checks the GTK sub-frame judgment. SubFrameHints keeps a bounded, expiring list of announced
 * addresses, and take() consumes them one at a time. is_frame_address and looks_like_sub_frame
 * judge a load from the page's frame addresses and its referrer. Every call gets its time point
 * from the test, so expiry is checked without sleeping.
 */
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
  // take() matches the whole address and consumes it: /b finds nothing, /a is taken a second
  // later, and a second take of /a finds nothing.
  EXPECT_TRUE(hints.take("https://other.test/a", t0 + std::chrono::seconds(1)));
  EXPECT_FALSE(hints.take("https://other.test/a", t0 + std::chrono::seconds(1)));
}

TEST(GtkFrameHints, AnnouncementsExpire) {
  SubFrameHints hints;
  Clock::time_point t0{};
  hints.announce("https://other.test/a", t0);
  // b is announced kLifetime after a, so 1 ms later a is kLifetime + 1 ms old and expired, while b
  // is 1 ms old and still taken.
  hints.announce("https://other.test/b", t0 + SubFrameHints::kLifetime);
  Clock::time_point later = t0 + SubFrameHints::kLifetime + std::chrono::milliseconds(1);
  EXPECT_FALSE(hints.take("https://other.test/a", later));
  EXPECT_TRUE(hints.take("https://other.test/b", later));
}

TEST(GtkFrameHints, OnlyTheNewestAnnouncementsAreKept) {
  SubFrameHints hints;
  Clock::time_point t0{};
  // kMaxPending + 1 announcements push out the oldest, address 0, while 1 through kMaxPending
  // remain.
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
  // Only fragments are dropped, on both sides: #t=10 matches a frame listed without one, and
  // #step-2 matches one listed with #step-1; a different path or query does not match.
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

namespace zanvo::platform::gtk {
namespace {

TEST(GtkFrameHints, SubFrameJudgedFromFramesAndReferrer) {
  const std::string main_document = "https://app.zanvo.test/page";
  const std::vector<std::string> frames = {"https://video.test/embed/1",
                                           "https://app.zanvo.test/inner"};
  struct Case {
    const char* name;
    const char* target;
    const char* referrer;
    bool sub_frame;
  };
  // A frame's own address as target, or a referrer with a frame's origin, marks a sub-frame,
  // unless that origin is also the main document's, as with the /inner frame.
  const Case cases[] = {
      {"a frame's own address", "https://video.test/embed/1", "", true},
      {"sent from a cross-origin frame", "https://video.test/next", "https://video.test/embed/1",
       true},
      {"referrer trimmed to the frame's origin", "https://elsewhere.test/", "https://video.test/",
       true},
      {"sent from the main document", "https://elsewhere.test/", "https://app.zanvo.test/page",
       false},
      {"same origin as the main document", "https://elsewhere.test/",
       "https://app.zanvo.test/inner", false},
      {"no referrer", "https://elsewhere.test/", "", false},
      {"referrer of an origin without frames", "https://elsewhere.test/", "https://other.test/",
       false},
      {"opaque referrer", "https://elsewhere.test/", "data:text/html,x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(looks_like_sub_frame(c.target, c.referrer, main_document, frames), c.sub_frame)
        << c.name;
  }
  EXPECT_FALSE(looks_like_sub_frame("https://video.test/next", "https://video.test/embed/1",
                                    main_document, {}))
      << "no frames at all";
}

}  // namespace
}  // namespace zanvo::platform::gtk
