// The permission check against the built-in grants: which page may call which command.
#include "platform/core/acl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/built_in_config.h"

namespace zanvo::platform {
namespace {

// Every case reads the grant table of the built-in configuration, so these tests pin its current
// contents: changing the shipped grants changes what is admitted here.
const config::PagePermissions& permissions() {
  return test_support::built_in_config().page_permissions;
}

// One row of the table-driven check. The key is the command as the page names it, local marks
// bundled content rather than a page URL, and window is passed as both the window label and the
// webview label of the call.
struct Case {
  const char* name;
  const char* key;
  bool local;
  const char* page;  // nullptr for local content
  const char* window;
  const char* expected_error;  // nullptr: admitted
};

constexpr const char* kNotify = "plugin:notification|notify";
// The refusal text is compared exactly, so rewording the message in check_command breaks every
// refused row that uses it.
constexpr const char* kRefusedNotify = "Command plugin:notification|notify not allowed by ACL";

// A first-party page must use https, a host equal to a granted name (not a subdomain, suffix or
// prefix of it) and the default port, since an explicit 443 is dropped by the parser and 8443 is
// refused. The window label is matched case-sensitively. A key without the plugin: prefix is
// reported as not found rather than refused. The channel fetch key passes whatever the origin or
// window.
const Case kCases[] = {
    {"crm page with path, query and fragment", kNotify, false,
     "https://crm.zanvo.test/deals/4?tab=x#y", "main", nullptr},
    {"main application root", kNotify, false, "https://app.zanvo.test/", "main", nullptr},
    {"agency page", kNotify, false, "https://agency.zanvo.test/a/b", "main", nullptr},
    {"explicit port 443 is dropped by the parser", kNotify, false, "https://app.zanvo.test:443/x",
     "main", nullptr},
    {"local content", "plugin:notification|request_permission", true, nullptr, "main", nullptr},
    {"local content, last key", "plugin:notification|show", true, nullptr, "main", nullptr},
    {"first-party host over http", kNotify, false, "http://app.zanvo.test/", "main",
     kRefusedNotify},
    {"subdomain of a first-party host", kNotify, false, "https://sub.app.zanvo.test/", "main",
     kRefusedNotify},
    {"host that merely ends with a first-party name", kNotify, false, "https://evilapp.zanvo.test/",
     "main", kRefusedNotify},
    {"first-party name as a prefix", kNotify, false, "https://app.zanvo.test.evil/", "main",
     kRefusedNotify},
    {"backend host", kNotify, false, "https://backend.zanvo.test/", "main", kRefusedNotify},
    {"explicit port other than 443", kNotify, false, "https://app.zanvo.test:8443/", "main",
     kRefusedNotify},
    {"user name on a first-party page", kNotify, false, "https://u@app.zanvo.test/", "main",
     nullptr},
    {"window label differing in case", kNotify, false, "https://app.zanvo.test/", "Main",
     kRefusedNotify},
    {"local content in another window", kNotify, true, nullptr, "other", kRefusedNotify},
    {"opener command from a first-party page", "plugin:opener|open_url", false,
     "https://app.zanvo.test/", "main", "Command plugin:opener|open_url not allowed by ACL"},
    {"dialog command from local content", "plugin:dialog|message", true, nullptr, "main",
     "Command plugin:dialog|message not allowed by ACL"},
    {"core window command", "plugin:window|close", false, "https://app.zanvo.test/", "main",
     "Command plugin:window|close not allowed by ACL"},
    {"updater command", "plugin:updater|check", true, nullptr, "main",
     "Command plugin:updater|check not allowed by ACL"},
    {"command of the program's own (no prefix)", "greet", false, "https://app.zanvo.test/", "main",
     "Command greet not found"},
    {"channel data fetch is never refused", "plugin:__channel|fetch", false,
     "https://elsewhere.example/", "other", nullptr},
};

TEST(CheckCommand, DecidesEachCase) {
  for (const auto& c : kCases) {
    // The page stays empty for local rows. It is parsed before the call, so a malformed URL in the
    // table fails its row by name instead of reaching check_command as a null page, which means
    // local content.
    std::optional<base::Url> page;
    if (c.page != nullptr) {
      page = base::Url::parse(c.page);
      ASSERT_TRUE(page.has_value()) << c.name;
    }
    CommandCall call;
    call.key = c.key;
    call.local = c.local;
    // The pointer refers into the optional, which lives until the end of this iteration and so
    // outlives the check.
    call.page_url = page ? &*page : nullptr;
    call.window_label = c.window;
    call.webview_label = c.window;
    const auto result = check_command(permissions(), call);
    if (c.expected_error == nullptr) {
      // The ternary keeps error() from being read on a success while still printing the refusal
      // text when a row that should pass is refused.
      EXPECT_TRUE(result.ok()) << c.name << ": " << (result.ok() ? "" : result.error());
    } else {
      // ASSERT stops the row before error() is read from a result that holds none.
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.expected_error) << c.name;
    }
  }
}

// Each key in the allowed table must pass from each of three first-party pages in window main.
// Paths and queries on the page play no part.
TEST(CheckCommand, AdmitsEveryNotificationCommandFromEveryFirstPartyOrigin) {
  const std::vector<std::string> pages = {"https://app.zanvo.test/", "https://crm.zanvo.test/x",
                                          "https://agency.zanvo.test/?q"};
  // Pins the table at 17 keys, so adding or removing a grant forces this test to be looked at
  // again.
  ASSERT_EQ(permissions().allowed.size(), 17u);
  for (const auto& [key, grants] : permissions().allowed) {
    for (const auto& page_text : pages) {
      auto page = base::Url::parse(page_text);
      ASSERT_TRUE(page);
      // Aggregate order is key, local, page_url, window_label, webview_label, the same fields the
      // first test sets by name.
      CommandCall call{key, false, &*page, "main", "main"};
      EXPECT_TRUE(check_command(permissions(), call).ok()) << key << " from " << page_text;
    }
  }
}

// Only the window label is matched against the grants. Webview "anything" in window main is
// admitted, while window "other" with webview main is refused.
TEST(CheckCommand, WebviewLabelPlaysNoPart) {
  auto page = base::Url::parse("https://app.zanvo.test/");
  ASSERT_TRUE(page);
  EXPECT_TRUE(check_command(permissions(), {kNotify, false, &*page, "main", "anything"}).ok());
  EXPECT_FALSE(check_command(permissions(), {kNotify, false, &*page, "other", "main"}).ok());
}

// Copies the table so the shared built-in grants stay untouched, then adds a deny on the notify
// key for local content in window main.
TEST(CheckCommand, DeniedGrantRefusesBeforeAllowed) {
  config::PagePermissions table = permissions();
  config::CommandGrant deny;
  deny.context = config::CallContext::local();
  deny.window_patterns.emplace_back("main");
  table.denied[kNotify].push_back(deny);
  // The local call is refused with the same text as a missing grant even though allowed has a
  // matching entry, so denied is consulted first.
  EXPECT_EQ(check_command(table, {kNotify, true, nullptr, "main", "main"}).error(), kRefusedNotify);
  auto page = base::Url::parse("https://app.zanvo.test/");
  // The deny is scoped to local content. The same key from a first-party page in the same window
  // still passes.
  EXPECT_TRUE(check_command(table, {kNotify, false, &*page, "main", "main"}).ok());
}

}  // namespace
}  // namespace zanvo::platform
