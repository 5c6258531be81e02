/*
 * Checks that error_of carries a failure's text from one Result type to another, both from a
 * result holding a value and from Result<void>.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zanvo::base {
namespace {

Result<int> parse_digit(char c) {
  // On success the int converts to a Result implicitly, e.g. '7' gives 7.
  if (c < '0' || c > '9') return error(std::string("not a digit: ") + c);
  return c - '0';
}

Result<void> require(bool ok, const std::string& text) {
  if (!ok) return error(text);
  // Empty braces give the successful Result<void>.
  return {};
}

// Passes the first failure on, from a result of another type.
Result<std::vector<int>> digits(const std::string& text) {
  std::vector<int> out;
  for (const char c : text) {
    Result<int> digit = parse_digit(c);
    // Returns at the first bad character, so "1x3" reports x and never reaches 3.
    if (!digit) return error_of(digit);
    out.push_back(*digit);
  }
  return out;
}

Result<std::string> checked(bool ok, const std::string& text) {
  Result<void> done = require(ok, text);
  if (!done) return error_of(done);
  return std::string("fine");
}

TEST(ErrorOf, PassesTheErrorTextOnUnchanged) {
  struct Case {
    std::string input;
    bool ok;
    std::string error;
  };
  const Case cases[] = {
      {"", true, ""},
      {"123", true, ""},
      {"1x3", false, "not a digit: x"},
      {"12 ", false, "not a digit:  "},
  };
  // For "12 " the bad character is the space, so the message ends in two spaces after the colon.
  for (const Case& c : cases) {
    Result<std::vector<int>> result = digits(c.input);
    ASSERT_EQ(result.ok(), c.ok) << c.input;
    if (!c.ok) {
      EXPECT_EQ(result.error(), c.error) << c.input;
    }
  }
}

TEST(ErrorOf, PassesOnTheErrorOfAVoidResult) {
  Result<std::string> failed = checked(false, "the folder is gone");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "the folder is gone");
  Result<std::string> passed = checked(true, "unused");
  ASSERT_TRUE(passed.ok());
  EXPECT_EQ(*passed, "fine");
}

}  // namespace
}  // namespace zanvo::base
