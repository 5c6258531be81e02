#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace zanvo::base {
namespace {

TEST(EqualsIgnoringAsciiCase, FoldsOnlyAsciiLetters) {
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"both empty", "", "", true},
      {"same", "Accept", "Accept", true},
      {"upper against lower", "CONTENT-TYPE", "content-type", true},
      {"mixed", "hTtPs", "HtTpS", true},
      {"dot segment", "%2E%2e", "%2e%2E", true},
      {"one letter differs", "Accept", "Accepts", false},
      {"prefix only", "https", "http", false},
      {"empty against one byte", "", "a", false},
      {"letters bracketing the alphabet are not letters", "@[", "`{", false},
      {"digits do not fold", "1", "!", false},
      {"a NUL byte counts", std::string("a\0b", 3), std::string("A\0B", 3), true},
      {"a NUL byte is not the end", std::string("a\0b", 3), std::string("a\0c", 3), false},
      {"bytes past ASCII match only themselves", "\xc3\x89", "\xc3\xa9", false},
      {"Latin-1 capital E acute is not folded", "\xc9", "\xe9", false},
      {"the same bytes past ASCII", "caf\xc3\xa9", "CAF\xc3\xa9", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(equals_ignoring_ascii_case(c.b, c.a), c.equal) << c.name << " (swapped)";
  }
}

}  // namespace
}  // namespace zanvo::base
