/*
 * Checks the order in which a window's first loads happen. The start address is loaded once both
 * the window has been shown and the rule is ready, in either order, and only once. Navigations
 * asked for before the start address is answered are held, and only the latest is kept. That held
 * link is loaded when the answer arrives, and after the answer navigations load at once.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/webview/load_order.h"

namespace zanvo::platform::webview {
namespace {

// The start address given to each `LoadOrder`. The two links are different addresses so that the
// case with two links can tell which one was kept.
constexpr const char* kStart = "https://app.zanvo.test/";
constexpr const char* kLink = "https://crm.zanvo.test/deals#tab-2";
constexpr const char* kLater = "https://agency.zanvo.test/later";

// One step of a window's opening, and what it must load at that point ("" for nothing).
struct Step {
  // Each kind maps to one `LoadOrder` call in `run`. `url` is used only by `kNavigate`.
  enum Kind { kShown, kRule, kNavigate, kAnswered } kind;
  const char* url;
  // What the call must return. An empty string stands for no load, because `run`'s `std::nullopt`
  // is compared as "".
  const char* loads;
};

// Feeds one step to the `LoadOrder` and returns the address it says to load now, if any.
std::optional<std::string> run(LoadOrder& order, const Step& step) {
  switch (step.kind) {
    case Step::kShown:
      return order.window_shown();
    case Step::kRule:
      return order.rule_ready();
    case Step::kNavigate:
      return order.navigate(step.url);
    case Step::kAnswered:
      return order.start_answered();
  }
  // Reached only for a value outside the four kinds.
  return std::nullopt;
}

// Each case replays its steps on a fresh `LoadOrder`. A step expecting "" asserts that nothing is
// loaded at that point.
TEST(WebviewLoadOrder, TheStartAddressLoadsFirstAndALaunchLinkAfterIt) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"no link: shown, then the rule",
       {{Step::kShown, "", ""}, {Step::kRule, "", kStart}, {Step::kAnswered, "", ""}}},
      {"no link: the rule first",
       {{Step::kRule, "", ""}, {Step::kShown, "", kStart}, {Step::kAnswered, "", ""}}},
      {"a launch link before the window shows",
       {{Step::kNavigate, kLink, ""},
        {Step::kShown, "", ""},
        {Step::kRule, "", kStart},
        {Step::kAnswered, "", kLink}}},
      {"a link while the start address loads",
       {{Step::kShown, "", ""},
        {Step::kRule, "", kStart},
        {Step::kNavigate, kLink, ""},
        {Step::kAnswered, "", kLink}}},
      {"two links: the latest follows",
       {{Step::kNavigate, kLink, ""},
        {Step::kNavigate, kLater, ""},
        {Step::kRule, "", ""},
        {Step::kShown, "", kStart},
        {Step::kAnswered, "", kLater}}},
      {"after the start address is answered, loads go at once",
       {{Step::kShown, "", ""},
        {Step::kRule, "", kStart},
        {Step::kAnswered, "", ""},
        {Step::kNavigate, kLink, kLink},
        {Step::kNavigate, kLater, kLater}}},
      {"an answer before the start address was asked for changes nothing",
       {{Step::kNavigate, kLink, ""},
        {Step::kAnswered, "", ""},
        {Step::kShown, "", ""},
        {Step::kRule, "", kStart},
        {Step::kAnswered, "", kLink}}},
      {"the start address is asked for once, and answered once",
       {{Step::kShown, "", ""},
        {Step::kRule, "", kStart},
        {Step::kShown, "", ""},
        {Step::kRule, "", ""},
        {Step::kAnswered, "", ""},
        {Step::kAnswered, "", ""}}},
  };
  for (const Case& c : cases) {
    // A new `LoadOrder` per case, so no held link or answered state leaks from one case into the
    // next.
    LoadOrder order(kStart);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      std::optional<std::string> loads = run(order, step);
      // The step index in the message points to the step that loaded the wrong address.
      EXPECT_EQ(loads.value_or(""), step.loads) << c.name << ", step " << i;
    }
  }
}

}  // namespace
}  // namespace zanvo::platform::webview
