// The deep-link facility: configured schemes, launch links and the new-url event.
#include <gtest/gtest.h>

#include "platform/facilities.h"
#include "platform/facilities/deep_link/deep_link_facility.h"
#include "support/test_app.h"

namespace zanvo::platform {
namespace {

using testing::TestApp;
using Strings = std::vector<std::string>;

// configured_schemes reads settings.desktop.schemes, lower-casing each string and skipping
// non-strings. Any other shape at any level gives an empty list, not an error.
TEST(DeepLinkSchemes, ReadFromTheDesktopSchemesList) {
  struct Case {
    const char* name;
    base::Json settings;
    Strings expected;
  };
  const Case cases[] = {
      {"built-in shape", {{"desktop", {{"schemes", {"zanvoai"}}}}}, {"zanvoai"}},
      {"several, lower-cased",
       {{"desktop", {{"schemes", {"ZanvoAI", "other"}}}}},
       {"zanvoai", "other"}},
      {"non-strings skipped", {{"desktop", {{"schemes", {1, "zanvoai", nullptr}}}}}, {"zanvoai"}},
      {"schemes not a list", {{"desktop", {{"schemes", "zanvoai"}}}}, {}},
      {"no desktop object", {{"mobile", {{"schemes", {"zanvoai"}}}}}, {}},
      {"desktop not an object", {{"desktop", 3}}, {}},
      {"not an object", base::Json::array({"zanvoai"}), {}},
      {"null", nullptr, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(configured_schemes(c.settings), c.expected) << c.name;
  }
}

// Compares URLs by their href text so a failing expectation prints readable strings.
Strings hrefs(const std::vector<base::Url>& urls) {
  Strings out;
  for (const auto& url : urls) out.push_back(url.href());
  return out;
}

// launch_urls skips the first argument as the executable even when it looks like a link. It keeps
// arguments that parse as URLs whose scheme is in the list, in argument order. The parser
// lower-cases the scheme but keeps the host's case. Relative paths, empty text and unparsable
// strings are dropped.
TEST(DeepLinkLaunchUrls, ArgumentsOfOurSchemesInOrder) {
  const Strings args = {"zanvoai://open?url=first-is-the-executable",
                        "zanvoai://open?url=https%3A%2F%2Fapp.zanvo.test%2Fx",
                        "https://app.zanvo.test/",
                        "not a url",
                        "",
                        "ZANVOAI://Open?code=abc",
                        "other://open",
                        "zanvoai:opaque",
                        "/relative/path"};
  EXPECT_EQ(hrefs(launch_urls(args, {"zanvoai"})),
            (Strings{"zanvoai://open?url=https%3A%2F%2Fapp.zanvo.test%2Fx",
                     "zanvoai://Open?code=abc", "zanvoai:opaque"}));
  // Output follows the argument order, not the order of the scheme list.
  EXPECT_EQ(hrefs(launch_urls(args, {"other", "https"})),
            (Strings{"https://app.zanvo.test/", "other://open"}));
  // An empty scheme list or an empty argument list yields no links.
  EXPECT_TRUE(launch_urls(args, {}).empty());
  EXPECT_TRUE(launch_urls({}, {"zanvoai"}).empty());
}

// The facility takes the whole command line. deep_link_current yields no value, rather than an
// empty list, when no argument matches, and otherwise the matching links in order.
TEST(DeepLinkFacility, CurrentUrlsComeFromTheLaunchArguments) {
  struct Case {
    const char* name;
    Strings args;
    std::optional<Strings> expected;
  };
  const Case cases[] = {
      {"no arguments", {"/opt/Zanvo/Zanvo"}, std::nullopt},
      {"nothing of ours", {"/opt/Zanvo/Zanvo", "https://x.test/", "--flag"}, std::nullopt},
      {"two links",
       {"/opt/Zanvo/Zanvo", "zanvoai://open?url=a", "zanvoai://open?code=12345678&ds=x"},
       Strings{"zanvoai://open?url=a", "zanvoai://open?code=12345678&ds=x"}},
  };
  for (const auto& c : cases) {
    auto test = TestApp::make(
        [&](Builder& builder) { builder.facility(std::make_unique<DeepLinkFacility>(c.args)); });
    const auto current = test.app->deep_link_current();
    ASSERT_TRUE(current.ok()) << c.name;
    ASSERT_EQ(current->has_value(), c.expected.has_value()) << c.name;
    if (c.expected) {
      EXPECT_EQ(hrefs(**current), *c.expected) << c.name;
    }
    // facility<T>() finds the registered instance by its type.
    auto* facility = test.app->facility<DeepLinkFacility>();
    ASSERT_NE(facility, nullptr);
    EXPECT_EQ(facility->name(), "deep-link");
  }
}

// emit_urls sends one event per call with a JSON array payload. Quotes inside a link are escaped,
// and an empty list still sends "[]". Listeners hear the payloads only after run_dispatched.
TEST(DeepLinkFacility, EmitsLinksAsAJsonArray) {
  auto test = TestApp::make([](Builder& builder) { builder.facility(deep_link_facility()); });
  Strings payloads;
  test.app->listen(kDeepLinkEvent, [&](const Event& event) { payloads.push_back(event.payload); });
  DeepLinkFacility::emit_urls(*test.app, {"zanvoai://open?url=a", "zanvoai://x\"y"});
  DeepLinkFacility::emit_urls(*test.app, {});
  test.backend->run_dispatched();
  EXPECT_EQ(payloads, (Strings{R"(["zanvoai://open?url=a","zanvoai://x\"y"])", "[]"}));
}

}  // namespace
}  // namespace zanvo::platform
