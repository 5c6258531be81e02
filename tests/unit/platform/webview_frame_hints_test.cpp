/*
 * Checks the helpers that guess whether a navigation came from the main document or from a frame.
 * Announcements holds recent URLs, each taken at most once within kLifetime, with at most
 * kMaxPending kept. is_frame_address matches a URL against the frame list without fragments.
 * guess_frame weighs the target, the referrer, the main document's address and an optional
 * FrameReport from the page, and judge_empty_document decides about:blank and about:srcdoc
 * targets. With no FrameReport, both say frame or refused in the cases here.
 */
#include <gtest/gtest.h>

#include "platform/webview/frame_hints.h"

namespace zanvo::platform::webview {
namespace {

using Clock = Announcements::Clock;

TEST(WebviewFrameHints, AnAnnouncementIsUsedOnce) {
  Announcements hints;
  Clock::time_point t0{};
  hints.announce("https://other.test/a", t0);
  // take matches the exact URL; a different path neither matches nor uses up the pending
  // announcement.
  EXPECT_FALSE(hints.take("https://other.test/b", t0));
  // One second later it is still within kLifetime, and taking it removes it.
  EXPECT_TRUE(hints.take("https://other.test/a", t0 + std::chrono::seconds(1)));
  EXPECT_FALSE(hints.take("https://other.test/a", t0 + std::chrono::seconds(1)));
}

TEST(WebviewFrameHints, AnnouncementsExpire) {
  Announcements hints;
  Clock::time_point t0{};
  hints.announce("https://other.test/a", t0);
  // The second announcement is made exactly kLifetime after t0. So at later it is 1 ms old while
  // the first is 1 ms past its lifetime: each announcement expires on its own.
  hints.announce("https://other.test/b", t0 + Announcements::kLifetime);
  Clock::time_point later = t0 + Announcements::kLifetime + std::chrono::milliseconds(1);
  EXPECT_FALSE(hints.take("https://other.test/a", later));
  EXPECT_TRUE(hints.take("https://other.test/b", later));
}

TEST(WebviewFrameHints, OnlyTheNewestAnnouncementsAreKept) {
  Announcements hints;
  Clock::time_point t0{};
  // kMaxPending + 1 announcements: the oldest, number 0, is dropped, and the newest is kept.
  for (std::size_t i = 0; i <= Announcements::kMaxPending; ++i) {
    hints.announce("https://other.test/" + std::to_string(i), t0);
  }
  EXPECT_FALSE(hints.take("https://other.test/0", t0));
  EXPECT_TRUE(hints.take("https://other.test/1", t0));
  EXPECT_TRUE(hints.take("https://other.test/" + std::to_string(Announcements::kMaxPending), t0));
}

TEST(WebviewFrameHints, FrameAddressesMatchWithoutTheFragment) {
  const std::vector<std::string> frames = {"https://video.test/embed/1",
                                           "https://pay.test/form#step-1", "about:blank"};
  struct Case {
    const char* url;
    bool frame;
  };
  // The fragment is ignored on both sides, so #step-2 matches a frame listed with #step-1. Path
  // and query must match exactly, and an empty URL matches nothing.
  const Case cases[] = {
      {"https://video.test/embed/1", true},  {"https://video.test/embed/1#t=10", true},
      {"https://pay.test/form", true},       {"https://pay.test/form#step-2", true},
      {"https://video.test/embed/2", false}, {"https://video.test/embed/1?x=1", false},
      {"https://app.zanvo.test/", false},    {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_frame_address(c.url, frames), c.frame) << c.url;
  // With no frames listed, no URL is a frame address.
  EXPECT_FALSE(is_frame_address("https://video.test/embed/1", {}));
}

}  // namespace
}  // namespace zanvo::platform::webview

namespace zanvo::platform::webview {
namespace {

TEST(WebviewFrameHints, MainFrameOnlyOnEvidenceFromTheMainDocument) {
  const std::string main_document = "https://app.zanvo.test/page";
  // As the cases use them, the FrameReport fields are the listed frame addresses, the number of
  // frames the page has, and the empty documents whose load is under way.
  const FrameReport frames{{"https://video.test/embed/1", "https://app.zanvo.test/inner"}, 2, {}};
  struct Case {
    const char* name;
    const char* target;
    const char* referrer;
    FrameGuess guess;
  };
  // kMainFrame needs a referrer whose scheme, host and port equal the main document's, and a
  // target that is no listed frame address, fragment ignored. When the page has frames, anything
  // else is kSubFrame, a missing or opaque referrer included.
  const Case cases[] = {
      {"sent from the main document", "https://elsewhere.test/", "https://app.zanvo.test/page",
       FrameGuess::kMainFrame},
      {"referrer trimmed to the main origin", "https://elsewhere.test/", "https://app.zanvo.test/",
       FrameGuess::kMainFrame},
      {"a frame's own address, even from the main origin", "https://video.test/embed/1",
       "https://app.zanvo.test/page", FrameGuess::kSubFrame},
      {"a frame's address with another fragment", "https://app.zanvo.test/inner#x",
       "https://app.zanvo.test/page", FrameGuess::kSubFrame},
      {"sent from a cross-origin frame", "https://video.test/next", "https://video.test/embed/1",
       FrameGuess::kSubFrame},
      {"no referrer (a frame with no-referrer)", "https://elsewhere.test/", "",
       FrameGuess::kSubFrame},
      {"referrer of a nested frame's origin", "https://elsewhere.test/", "https://nested.test/",
       FrameGuess::kSubFrame},
      {"main host over another scheme", "https://elsewhere.test/", "http://app.zanvo.test/",
       FrameGuess::kSubFrame},
      {"main host on another port", "https://elsewhere.test/", "https://app.zanvo.test:8443/",
       FrameGuess::kSubFrame},
      {"opaque referrer", "https://elsewhere.test/", "data:text/html,x", FrameGuess::kSubFrame},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guess_frame(c.target, c.referrer, main_document, frames), c.guess) << c.name;
  }
  EXPECT_EQ(guess_frame("https://elsewhere.test/", "https://app.zanvo.test/", main_document,
                        std::nullopt),
            FrameGuess::kSubFrame)
      << "the page did not answer in time";
  // With a frame count of zero, no referrer is needed.
  EXPECT_EQ(guess_frame("https://elsewhere.test/", "", main_document, FrameReport{{}, 0, {}}),
            FrameGuess::kMainFrame)
      << "no frames at all: nothing else could have sent it, referrer or not";
  // The count, not the list, says that frames exist: one unlisted frame turns a referrer-less
  // target into kSubFrame.
  EXPECT_EQ(guess_frame("https://elsewhere.test/", "", main_document, FrameReport{{}, 1, {}}),
            FrameGuess::kSubFrame)
      << "a frame the page cannot list (in a shadow tree) still counts";
  // Listed addresses with a count of zero: the referrer matches the main origin and the target is
  // no listed frame, so kMainFrame.
  EXPECT_EQ(guess_frame("https://elsewhere.test/", "https://app.zanvo.test/", main_document,
                        FrameReport{{"https://video.test/embed/1"}, 0, {}}),
            FrameGuess::kMainFrame)
      << "listed frames, none counted: judged by the referrer";
  // The referrer comes first and the main document second; an about:blank main document has an
  // opaque origin that no referrer can match.
  EXPECT_FALSE(sent_from_main_origin("https://app.zanvo.test/", "about:blank"))
      << "an opaque main document has no origin to match";
}

TEST(GtkFrameHints, AnEmptyDocumentNeedsAFrameLoadingItOrNoFramesToVouchForIt) {
  // A third-party frame is present and no empty document is loading.
  const FrameReport third_party{{"https://video.test/embed/1"}, 1, {}};
  // The page's own empty frames, loaded long ago: they vouch for nothing.
  const FrameReport own_blank_loaded{{"https://video.test/embed/1", "about:blank"}, 2, {}};
  const FrameReport own_srcdoc_loaded{{"about:srcdoc"}, 1, {}};
  const FrameReport both_loaded{{"about:blank", "about:srcdoc", "https://video.test/"}, 3, {}};
  // The same frames while their element's load is under way.
  const FrameReport own_blank{{"https://video.test/embed/1", "about:blank"}, 2, {"about:blank"}};
  const FrameReport own_srcdoc{{"about:srcdoc"}, 1, {"about:srcdoc"}};
  struct Case {
    const char* name;
    const char* target;
    std::optional<FrameReport> frames;
    EmptyDocument decision;
  };
  // kSubFrame needs a load of the same empty document under way in the report, ignoring a fragment
  // on the target. kMainDocument needs a frame count of zero. Everything else is kRefused: empty
  // frames that only appear in the list, a different empty document, an unlisted frame and a
  // missing report.
  const Case cases[] = {
      {"a third-party frame is there", "about:blank", third_party, EmptyDocument::kRefused},
      {"another empty document", "about:srcdoc", third_party, EmptyDocument::kRefused},
      {"with a query", "about:blank?x", third_party, EmptyDocument::kRefused},
      {"a frame element loads about:blank", "about:blank", own_blank, EmptyDocument::kSubFrame},
      {"the same with a fragment", "about:blank#top", own_blank, EmptyDocument::kSubFrame},
      {"a srcdoc frame", "about:srcdoc", own_srcdoc, EmptyDocument::kSubFrame},
      {"a srcdoc frame does not vouch for about:blank", "about:blank", own_srcdoc,
       EmptyDocument::kRefused},
      {"an about:blank frame loaded earlier", "about:blank", own_blank_loaded,
       EmptyDocument::kRefused},
      {"the same with a fragment", "about:blank#x", own_blank_loaded, EmptyDocument::kRefused},
      {"a srcdoc frame loaded earlier", "about:srcdoc", own_srcdoc_loaded, EmptyDocument::kRefused},
      {"empty frames of both kinds loaded earlier", "about:blank", both_loaded,
       EmptyDocument::kRefused},
      {"no frames: the main document itself", "about:blank", FrameReport{{}, 0, {}},
       EmptyDocument::kMainDocument},
      {"a frame the page cannot list", "about:blank", FrameReport{{}, 1, {}},
       EmptyDocument::kRefused},
      {"the page did not answer in time", "about:blank", std::nullopt, EmptyDocument::kRefused},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judge_empty_document(c.target, c.frames), c.decision) << c.name;
  }
  // is_empty_document looks at the whole URL, so about:blank inside a path, or a blob URL, does
  // not count.
  EXPECT_TRUE(is_empty_document("about:blank"));
  EXPECT_TRUE(is_empty_document("about:srcdoc"));
  EXPECT_FALSE(is_empty_document("https://app.zanvo.test/about:blank"));
  EXPECT_FALSE(is_empty_document("blob:https://app.zanvo.test/1"));
}

}  // namespace
}  // namespace zanvo::platform::webview
