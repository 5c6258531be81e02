/*
 * Checks two shell helpers: json_string_literal, which turns text into a double-quoted JSON string
 * literal, and page_global_script, which fills a fixed script defining a frozen, non-enumerable
 * window.ZANVO_DESKTOP object from four values, each escaped by that same literal rule.
 */
#include "shell/page_global.h"

#include <gtest/gtest.h>

#include <string>

namespace zanvo::program_test {
namespace {

TEST(JsonStringLiteral, EscapesAsJsonStringsDo) {
  struct Case {
    const char* name;
    std::string text;
    std::string literal;
  };
  const Case cases[] = {
      {"plain", "Zanvo", "\"Zanvo\""},
      {"empty", "", "\"\""},
      {"quotation mark", "a\"b", "\"a\\\"b\""},
      {"backslash", "a\\b", "\"a\\\\b\""},
      {"named controls", "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"nul", std::string("\0", 1), "\"\\u0000\""},
      {"other control, lower-case hex", "\x1b\x1f\x0b", "\"\\u001b\\u001f\\u000b\""},
      {"slash unchanged", "a/b</script>", "\"a/b</script>\""},
      {"non-ASCII unchanged", "Zanvo \xe2\x80\xa8 caf\xc3\xa9",
       "\"Zanvo \xe2\x80\xa8 caf\xc3\xa9\""},
      {"DEL unchanged", "\x7f", "\"\x7f\""},
      {"single quote unchanged", "it's", "\"it's\""},
      {"invalid UTF-8 as U+FFFD", "a\xff.", "\"a\xef\xbf\xbd.\""},
  };
  for (const auto& c : cases) {
    // The row name is streamed so that a failure says which case broke.
    EXPECT_EQ(shell::json_string_literal(c.text), c.literal) << c.name;
  }
}

// The four arguments land in app, version, platform and scheme, in that order, each as a JSON
// literal inside one defineProperty call.
TEST(PageGlobalScript, FillsTheTemplateInOrder) {
  EXPECT_EQ(shell::page_global_script("Zanvo", "0.1.0", "macos", "zanvoai"),
            "Object.defineProperty(window,'ZANVO_DESKTOP',{value:Object.freeze({app:\"Zanvo\","
            "version:\"0.1.0\",platform:\"macos\",scheme:\"zanvoai\"}),enumerable:false});");
}

// Only the app value changes here: its quote and backslash each gain a backslash, while the
// version's hyphen, dots and plus stay. An empty scheme still yields scheme:"" rather than being
// dropped.
TEST(PageGlobalScript, EscapesEveryValueAndKeepsAnEmptyScheme) {
  EXPECT_EQ(
      shell::page_global_script("Za\"n\\vo", "1.0.0-rc.1+b", "macos", ""),
      "Object.defineProperty(window,'ZANVO_DESKTOP',{value:Object.freeze({app:\"Za\\\"n\\\\vo\","
      "version:\"1.0.0-rc.1+b\",platform:\"macos\",scheme:\"\"}),enumerable:false});");
}

}  // namespace
}  // namespace zanvo::program_test
