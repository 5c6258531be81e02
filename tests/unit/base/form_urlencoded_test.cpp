/*
 * Checks three things: parsing ampersand-separated name=value text into an ordered list of pairs,
 * percent-encoding a single string, and serializing pairs back so that parse undoes it.
 */
#include "base/form_urlencoded.h"

#include <gtest/gtest.h>

namespace zanvo::base::form_urlencoded {
namespace {

TEST(FormUrlencoded, Parse) {
  struct Case {
    const char* name;
    const char* input;
    Pairs want;
  };
  const Case kCases[] = {
      {"empty input", "", {}},
      {"one pair", "a=b", {{"a", "b"}}},
      {"empty pieces skipped", "&&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
      {"no = gives an empty value", "flag&x=", {{"flag", ""}, {"x", ""}}},
      {"split at the first =", "a=b=c", {{"a", "b=c"}}},
      {"empty name", "=v", {{"", "v"}}},
      {"plus is a space", "a+b=c+d", {{"a b", "c d"}}},
      {"encoded plus stays plus", "a=%2B", {{"a", "+"}}},
      {"percent-decoded", "k%3D=%26v%20", {{"k=", "&v "}}},
      {"upper- and lower-case hex", "a=%c3%A9", {{"a", "\xC3\xA9"}}},
      {"bad escapes stay", "a=%zz%4", {{"a", "%zz%4"}}},
      {"invalid UTF-8 replaced", "a=%FF", {{"a", "\xEF\xBF\xBD"}}},
      {"order and duplicates kept", "b=1&a=2&b=3", {{"b", "1"}, {"a", "2"}, {"b", "3"}}},
      {"session tokens in a fragment",
       "access_token=abc.def&refresh_token=r1&type=recovery",
       {{"access_token", "abc.def"}, {"refresh_token", "r1"}, {"type", "recovery"}}},
  };
  // parse keeps pairs in input order with their duplicates, skips empty pieces, splits only at the
  // first '=', and leaves malformed escapes such as "%zz" as typed.
  for (const auto& c : kCases) EXPECT_EQ(parse(c.input), c.want) << c.name;
}

TEST(FormUrlencoded, Encode) {
  struct Case {
    const char* name;
    std::string input;
    const char* want;
  };
  const Case kCases[] = {
      {"alphanumerics and *-._ stay", "azAZ09*-._", "azAZ09*-._"},
      {"space is plus", "a b", "a+b"},
      {"reserved characters escaped in upper case", "!'()~+&=/?#%",
       "%21%27%28%29%7E%2B%26%3D%2F%3F%23%25"},
      {"UTF-8 bytes escaped", "\xC3\xA9", "%C3%A9"},
      {"control and NUL bytes", std::string("\0\x1F\x7F", 3), "%00%1F%7F"},
  };
  // A space becomes '+' while a literal '+' becomes %2B, which is what lets parse tell them apart.
  for (const auto& c : kCases) EXPECT_EQ(encode(c.input), c.want) << c.name;
}

TEST(FormUrlencoded, Serialize) {
  EXPECT_EQ(serialize({}), "");
  // An empty name and value still give "=", and the space in "b c" becomes '+'.
  EXPECT_EQ(serialize({{"a", "1"}, {"b c", "d&e"}, {"", ""}}), "a=1&b+c=d%26e&=");
}

TEST(FormUrlencoded, RoundTrip) {
  const Pairs pairs = {
      {"redirect_to", "https://app.zanvo.test/a?b=c#d"}, {"x y", "+%"}, {"\xE2\x80\xA0", ""}};
  // "+%" must come back unchanged: serializing writes it as %2B%25, so parse does not read the
  // plus as a space.
  EXPECT_EQ(parse(serialize(pairs)), pairs);
}

}  // namespace
}  // namespace zanvo::base::form_urlencoded
