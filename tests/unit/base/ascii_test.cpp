/*
 * Checks the ASCII-only helpers for case-insensitive comparison, lowering, and digit and letter
 * classes, each against a table of named cases. The lowering and class tests first switch to a
 * Turkish locale and prove that it changes the C library's answers, so any helper that consulted
 * the locale would fail their tables.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

#include "support/turkish_locale.h"

namespace zanvo::base {
namespace {

// Several unequal pairs differ only in the 0x20 bit that separates 'A' from 'a': "@[" against
// "`{", "1" against "!", and 0xC9 against 0xE9. A fold that set or cleared that bit on any byte
// would call them equal, so only bytes in A-Z and a-z may fold.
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
    // Each pair is also compared in the other order, so the result must not depend on which
    // argument is longer or comes first.
    EXPECT_EQ(equals_ignoring_ascii_case(c.b, c.a), c.equal) << c.name << " (swapped)";
  }
}

TEST(ToAsciiLower, LowersOnlyAsciiLettersWhateverTheLocale) {
  zanvo::testing::TurkishLocale turkish;
  // If the locale cannot be made, the test stops here rather than passing cases that would prove
  // nothing.
  ASSERT_TRUE(turkish.active()) << "the build could not make the tr_TR.ISO-8859-9 locale";
  // The locale bites: std::tolower would turn "I" into a dotless i and fold Latin-5 capitals.
  ASSERT_EQ(turkish.locale_tolower('I'), 0xFD);
  ASSERT_EQ(turkish.locale_tolower(0xC7), 0xE7);
  struct Case {
    const char* name;
    std::string text;
    std::string lower;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"already lower", "https", "https"},
      {"capital I is a plain i", "INFO", "info"},
      {"mixed", "Content-Disposition", "content-disposition"},
      {"letters bracketing the alphabet stay", "@[`{", "@[`{"},
      {"digits and signs stay", "F11+-", "f11+-"},
      {"a NUL byte is kept", std::string("A\0B", 3), std::string("a\0b", 3)},
      {"Latin-5 capitals past ASCII stay", "\xc7\xdd\xd6", "\xc7\xdd\xd6"},
      {"UTF-8 past ASCII stays", "CAF\xc3\x89", "caf\xc3\x89"},
  };
  // "INFO" must become "info" with a plain i, even though the active locale maps 'I' to 0xFD.
  for (const Case& c : cases) EXPECT_EQ(to_ascii_lower(c.text), c.lower) << c.name;
}

TEST(AsciiClasses, HoldOnlyAsciiDigitsAndLettersWhateverTheLocale) {
  zanvo::testing::TurkishLocale turkish;
  ASSERT_TRUE(turkish.active()) << "the build could not make the tr_TR.ISO-8859-9 locale";
  // The locale bites: it counts Latin-5 letters as alphanumeric.
  ASSERT_TRUE(turkish.locale_isalnum(0xC7));
  struct Case {
    const char* name;
    char c;
    bool digit;
    bool alphanumeric;
  };
  const Case cases[] = {
      {"zero", '0', true, true},
      {"nine", '9', true, true},
      {"a", 'a', false, true},
      {"z", 'z', false, true},
      {"A", 'A', false, true},
      {"capital I", 'I', false, true},
      {"Z", 'Z', false, true},
      {"bracketing the digits", '/', false, false},
      {"after the digits", ':', false, false},
      {"bracketing the capitals", '@', false, false},
      {"after the capitals", '[', false, false},
      {"bracketing the small letters", '`', false, false},
      {"after the small letters", '{', false, false},
      {"space", ' ', false, false},
      {"NUL", '\0', false, false},
      {"Latin-5 capital C cedilla", '\xC7', false, false},
      {"Latin-5 dotless i", '\xFD', false, false},
      {"superscript one", '\xB9', false, false},
      {"the highest byte", '\xFF', false, false},
  };
  // Where char is signed, bytes from 0x80 up, such as 0xC7 and 0xFF, reach both functions as
  // negative values and must still give false.
  for (const Case& c : cases) {
    EXPECT_EQ(is_ascii_digit(c.c), c.digit) << c.name;
    EXPECT_EQ(is_ascii_alphanumeric(c.c), c.alphanumeric) << c.name;
  }
}

}  // namespace
}  // namespace zanvo::base
