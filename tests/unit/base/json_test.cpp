#include "base/json.h"

#include <gtest/gtest.h>

#include <string>

namespace zanvo::base {
namespace {

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonDepth, CountsNestingOutsideStrings) {
  struct Case {
    const char* text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"", 0},
      {"1", 0},
      {"\"[[[{{{\"", 0},
      {"[]", 1},
      {"{\"a\":[1,{\"b\":[]}]}", 4},
      {"[\"\\\"]]]\", [[]]]", 3},  // an escaped quote does not end the string
      {"[\"\\\\\", [[]]]", 3},     // an escaped backslash does
      {"[][][]", 1},
      {"]]]][", 1},  // unbalanced text is left to the parser
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth(c.text), c.depth) << c.text;
}

TEST(JsonDepth, StopsPastTheBound) {
  EXPECT_EQ(json_depth(nested_arrays(1000), 10), 11u);
  EXPECT_EQ(json_depth(nested_arrays(1000), 5000), 1000u);
}

TEST(LoneSurrogates, BecomeTheReplacementCharacterInsideStringsOnly) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {R"("\ud800x")", R"("\uFFFDx")"},
      {R"("\uDBFF")", R"("\uFFFD")"},
      {R"("\udc00\ud800")", R"("\uFFFD\uFFFD")"},              // a low before a high is no pair
      {R"("\ud800\ud800\udc00")", R"("\uFFFD\ud800\udc00")"},  // the second high pairs
      {R"("\ud83d\ude00")", R"("\ud83d\ude00")"},              // a pair stays
      {R"("\ud800\n")", R"("\uFFFD\n")"},
      {R"("\\ud800")", R"("\\ud800")"},    // an escaped backslash, then plain text
      {R"("\"\ud800")", R"("\"\uFFFD")"},  // an escaped quote does not end the string
      {R"("\u00e9\uD7FF\uE000")", R"("\u00e9\uD7FF\uE000")"},
      {R"("\ud80")", R"("\ud80")"},        // not an escape of four digits: left to the reader
      {R"(\ud800 "a")", R"(\ud800 "a")"},  // outside a string
      {R"({"\udfff":["\ud800"]})", R"({"\uFFFD":["\uFFFD"]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_lone_surrogates(c.text), c.expected) << c.text;
  const Json read = read_json(replace_lone_surrogates(R"({"t":"\ud800x"})"));
  ASSERT_FALSE(read.is_discarded());
  EXPECT_EQ(read["t"].get<std::string>(), "\xef\xbf\xbdx");
}

TEST(ReadJson, RefusesDocumentsDeeperThanTheBound) {
  struct Case {
    std::string text;
    std::size_t max_depth;
    bool read;
  };
  const Case cases[] = {
      {nested_arrays(kMaxJsonDepth), kMaxJsonDepth, true},
      {nested_arrays(kMaxJsonDepth + 1), kMaxJsonDepth, false},
      {"{\"version\":\"1.0.0\",\"platforms\":{\"k\":{\"url\":\"u\"}}}", 3, true},
      {"{\"version\":\"1.0.0\",\"platforms\":{\"k\":{\"url\":[1]}}}", 3, false},
      // Brackets in strings are not nesting.
      {"[\"" + std::string(100000, '[') + "\"]", 1, true},
      // The shape that crashed a reader: one member holding 300,000 nested arrays.
      {"{\"version\":\"9.9.9\",\"x\":" + nested_arrays(300000) + "}", kMaxJsonDepth, false},
  };
  for (const auto& c : cases) {
    const Json value = read_json(c.text, c.max_depth);
    EXPECT_EQ(!value.is_discarded(), c.read) << c.text.substr(0, 80);
  }
}

TEST(ReadJson, IsStrictAndKeepsTheCallback) {
  for (const char* bad : {"", "{", "{} {}", "[1,]", "{'a':1}", "// c\n{}"}) {
    EXPECT_TRUE(read_json(bad).is_discarded()) << bad;
  }
  // A zero byte is not JSON anywhere; the parser underneath would take it for the end of
  // the text and accept what came before it.
  using namespace std::string_view_literals;
  for (const auto bad : {"{}\0{\"a\":1}"sv, "\0"sv, "[\"a\0b\"]"sv, "{} \0"sv}) {
    EXPECT_TRUE(read_json(bad).is_discarded()) << bad.size();
  }
  EXPECT_EQ(read_json(" {\"b\":2,\"a\":[1]} \n"), (Json{{"a", {1}}, {"b", 2}}));

  int keys = 0;
  const Json::parser_callback_t count = [&](int, Json::parse_event_t event, Json&) {
    if (event == Json::parse_event_t::key) ++keys;
    return true;
  };
  EXPECT_FALSE(read_json("{\"a\":{\"b\":1,\"c\":2}}", kMaxJsonDepth, count).is_discarded());
  EXPECT_EQ(keys, 3);
}

}  // namespace
}  // namespace zanvo::base
